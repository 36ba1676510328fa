#pragma once
// The options of each mark, defined once for the mark's own subcommand and for batch: their
// names, what they accept, their help, and how they answer the mark's dialog.

#include <CLI/CLI.hpp>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/cli_host.h"
#include "cli/options.h"
#include "watermark/mixer.h"
#include "watermark/visible_text.h"

namespace lorvessan::cli {

/// Which stamps one --position serves; only the text stamp has the corner.
enum class Placement { kText, kImage, kTextOrImage };
/// Adds --position (default center) with the names the placement allows.
void AddPositionOption(CLI::App& app, std::string& position, Placement placement);

/// The text stamp: --text and --color.
struct TextStampOptions {
  std::string words;
  std::vector<int> color{255, 255, 255};
};
void AddTextStampOptions(CLI::App& app, TextStampOptions& opt, bool text_required);
/// The text stamp's parameters from the options and a --position name.
VisibleTextParams TextStampParams(const TextStampOptions& opt, const std::string& position);

/// The image stamp: --op and --alpha.
struct ImageStampOptions {
  std::string op = "screen";
  uint32_t alpha = 255;
};
void AddImageStampOptions(CLI::App& app, ImageStampOptions& opt);
/// The image stamp's parameters from the options and a --position name (one of the image
/// stamp's), inserting `inserted`.
VisibleImageParams ImageStampParams(const ImageStampOptions& opt, const std::string& position,
                                    Image* inserted);

/// The key of the hidden file: --cipher and --key-file.
struct KeyOptions {
  std::string cipher, key_file;
};
void AddKeyOptions(CLI::App& app, KeyOptions& opt, bool required);
/// The help of the file to hide, the PAYLOAD argument or the --payload option.
constexpr const char* kPayloadHelp = "File to hide";

/// Adds --seed: a 32-bit integer in its signed or its unsigned spelling.
CLI::Option* AddSeedOption(CLI::App& app, int64_t& seed);

}  // namespace lorvessan::cli
