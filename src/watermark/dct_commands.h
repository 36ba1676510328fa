#pragma once
// The DCT mark on a greyscale image as two calls (ApplyDctEmbed, ReadDct against the unmarked
// original) and the menu commands that ask for their parameters: embed (32803) asks for the
// message and the threshold; read (32804) compares with the original chosen from disk and
// shows the text.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "base/result.h"
#include "image/image.h"
#include "ui/command_target.h"
#include "watermark/thresh.h"

namespace lorvessan {

struct DctEmbedParams {
  std::string message;  // bytes, one per character (Windows-1252)
  int32_t threshold = thresh::kDefaultThreshold;
};

struct DctEmbedOutcome {
  size_t placed = 0;     // the message's bits, all of them placed
  int32_t largest = -1;  // the largest threshold at which the whole message fits
};

/// Places the message in the DCT of the square at the start of the buffer. Fails, the image
/// as it was, with kDctEmbedNotGreyMessage (kind kUnsupported), kDctTooLongMessage (kind
/// kCapacity), or, when not every bit finds a coefficient at the threshold, the sentence of
/// DctShortfallMessage (kind kCapacity). row_done runs once per row copied in and out.
Result<DctEmbedOutcome> ApplyDctEmbed(Image& image, const DctEmbedParams& params,
                                      const std::function<void()>& row_done = {});

struct DctReadParams {
  int32_t threshold = thresh::kDefaultThreshold;
  const Image* original = nullptr;  // the unmarked original, as loaded (may be empty)
};

/// Every whole byte the image's slots hold, the message first. Fails with
/// kDctReadNotGreyMessage (kind kUnsupported) or, when the original's buffer has other sizes
/// (one that did not load included), kDctSizeMessage (kind kInvalidInput). The original need
/// not be greyscale. row_done runs once per row of the two blocks.
Result<std::string> ReadDct(const Image& image, const DctReadParams& params,
                            const std::function<void()>& row_done = {});

void DctEmbed(ImageCommandTarget& doc);
void DctRead(ImageCommandTarget& doc);

}  // namespace lorvessan
