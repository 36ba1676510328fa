#pragma once
// The patchwork mark as two calls (ApplyPatchwork on a seed, ReadPatchwork against the unmarked
// original) and the menu commands that ask for their parameters: embed (32780) asks for the
// seed and marks the image; read (32781) compares the image with its original chosen from disk
// and shows the verdict.

#include <cstdint>
#include <functional>
#include <string>

#include "base/result.h"
#include "image/image.h"
#include "ui/command_target.h"

namespace lorvessan {

struct PatchworkParams {
  int32_t seed = 0;  // the seed dialog's value; both spellings of a 32-bit seed are the same
};

/// Seeds the shared generator and marks the image; a colour palette becomes 24-bit first, so
/// that every byte is a colour channel (grey ramps stay 8-bit). Fails with
/// kPatchworkTooFewBytesMessage (kind kCapacity), the image as it was, palette included.
/// on_position runs once per chosen position (the desktop steps its progress bar with it).
Result<void> ApplyPatchwork(Image& image, const PatchworkParams& params,
                            const std::function<void()>& on_position = {});

struct PatchworkReadParams {
  int32_t seed = 0;
  const Image* original = nullptr;  // the unmarked original, as loaded (may be empty)
};

struct PatchworkReading {
  int32_t current_sum = 0;
  int32_t original_sum = 0;
  std::string verdict;  // kPatchworkMarkedVerdict or kPatchworkUnmarkedVerdict
};

/// Compares the pair sums of image with those of the original (its colour palette raised to
/// 24 bits, as the embed did). Fails with kPatchworkSizeMessage when the original's buffer has
/// other sizes, an original that did not load included (kind kInvalidInput), or with
/// kPatchworkTooFewBytesMessage (kind kCapacity).
Result<PatchworkReading> ReadPatchwork(const Image& image, const PatchworkReadParams& params);

void PatchworkEmbed(ImageCommandTarget& doc);
void PatchworkRead(ImageCommandTarget& doc);

}  // namespace lorvessan
