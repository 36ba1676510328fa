/*
 * Declares the command-line options of the visible stamps, the hidden file's key and the seed, and
 * turns parsed stamp options into parameter structs. The Add functions run before parsing and bind
 * each option to a variable of the caller, which must therefore outlive the parse. The Params
 * functions run after it and lean on the checks registered here, because their table lookups throw
 * on an unknown name.
 */
#include "cli/mark_options.h"

#include <limits>

#include "crypto/password.h"
#include "watermark/mixer.h"
#include "watermark/text.h"
#include "watermark/seed.h"

namespace lorvessan::cli {

void AddPositionOption(CLI::App& app, std::string& position, Placement placement) {
  const char* help = "center|upleft|upright|downleft|downright|corner (default center)";
  if (placement == Placement::kImage)
    help = "center|upleft|upright|downleft|downright (default center)";
  if (placement == Placement::kTextOrImage)
    help = "center|upleft|upright|downleft|downright, or corner for text (default center)";
  // With kTextOrImage the check admits corner whichever stamp is chosen, so the caller must rule
  // it out before ImageStampParams, whose table lacks that name.
  app.add_option("--position", position, help)
      ->check(ChoiceOf(placement == Placement::kImage ? kBlendPositions : kTextPositions));
}

void AddTextStampOptions(CLI::App& app, TextStampOptions& opt, bool text_required) {
  CLI::Option* text =
      app.add_option("--text", opt.words, "Text to stamp (UTF-8, kept in Windows-1252)");
  if (text_required) text->required();
  // "10,20,30" is split into exactly three numbers, and the 0 to 255 range keeps the uint8_t casts
  // in TextStampParams lossless.
  app.add_option("--color", opt.color, "Colour R,G,B (default 255,255,255)")
      ->delimiter(',')
      ->expected(3)
      ->check(CLI::Range(0, 255));
}

VisibleTextParams TextStampParams(const TextStampOptions& opt, const std::string& position) {
  return VisibleTextParams{
      Utf8ToWindows1252(opt.words),
      MakeRgb(uint8_t(opt.color[0]), uint8_t(opt.color[1]), uint8_t(opt.color[2])),
      kTextPositions.at(position)};
}

void AddImageStampOptions(CLI::App& app, ImageStampOptions& opt) {
  app.add_option("--op", opt.op, "add|and|or|xor|sub|screen (default screen)")
      ->check(ChoiceOf(kBlendOps));
  app.add_option("--alpha", opt.alpha,
                 "Screen weight of the inserted image, modulo 256 (default 255)");
}

// Only the pointer to the inserted image is handed on, so that image must outlive the use of the
// result.
VisibleImageParams ImageStampParams(const ImageStampOptions& opt, const std::string& position,
                                    Image* inserted) {
  return VisibleImageParams{kBlendPositions.at(position), kBlendOps.at(opt.op), opt.alpha,
                            inserted};
}

void AddKeyOptions(CLI::App& app, KeyOptions& opt, bool required) {
  CLI::Option* cipher =
      app.add_option("--cipher", opt.cipher, "xor (8-character key) or blowfish (1 to 56 bytes)")
          ->check(CLI::IsMember({"xor", "blowfish"}));
  CLI::Option* key_file =
      app.add_option("--key-file", opt.key_file,
                     "File whose first line is the key; - reads it from standard "
                     "input (a prompt without echo at a terminal)");
  // When not required, neither option demands the other; the caller has to check for a half-given
  // pair.
  if (required) {
    cipher->required();
    key_file->required();
  }
}

CLI::Option* AddSeedOption(CLI::App& app, int64_t& seed) {
  // The range joins both 32-bit spellings, so -1 and 4294967295 are each accepted; int64_t holds
  // either without wrapping.
  return app.add_option("--seed", seed, "Seed of the random generator (a 32-bit integer)")
      ->check(CLI::Range(int64_t(std::numeric_limits<int32_t>::min()),
                         int64_t(std::numeric_limits<uint32_t>::max())));
}

}  // namespace lorvessan::cli
