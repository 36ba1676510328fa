// The patchwork commands: embed (32780) and read (32781).
#include "watermark/patchwork_commands.h"

#include <optional>
#include <vector>

#include "image/random.h"
#include "ui/open_filter.h"
#include "watermark/patchwork.h"
#include "watermark/seed.h"
#include "watermark/statistical.h"

namespace lorvessan {

namespace {

// In a colour palette image the bytes are palette indexes, and moving an index by 2 could land on
// an unrelated colour. A grey ramp has neighbouring shades at neighbouring indexes, so it can be
// marked directly.
bool HasColourPalette(const Image& image) { return image.IsIndexed() && !image.IsGrayScale(); }

}  // namespace

Result<void> ApplyPatchwork(Image& image, const PatchworkParams& params,
                            const std::function<void()>& on_position) {
  // The marking goes into a raised copy of a colour palette, so a refusal leaves the palette.
  std::optional<Image> raised;
  if (HasColourPalette(image)) {
    raised.emplace(image);
    raised->IncreaseBpp(24);
  }
  Image& target = raised ? *raised : image;
  std::vector<int32_t> positions(kPatchworkPositionCount);
  // Must come right before the selection, which draws from the generator's current state; the
  // reader repeats the same seeding to reach the same positions.
  SharedRandom().Srand(uint32_t(params.seed));
  uint8_t* bits = target.GetBits(0);
  if (!SelectPatchworkPositions(bits, uint64_t(target.GetEffWidth()) * target.GetHeight(),
                                positions, on_position))
    return Error{ErrorKind::kCapacity, kPatchworkTooFewBytesMessage};
  // The selection accepted only bytes from 2 to 253 and no position twice, so a change of 2 stays
  // within 0 to 255: 253 becomes 255 and 2 becomes 0.
  ApplyPatchwork(bits, positions);
  if (raised) image = std::move(*raised);
  return {};
}

Result<PatchworkReading> ReadPatchwork(const Image& image, const PatchworkReadParams& params) {
  // Stands in for a null original, so that case is refused by the size comparison like an original
  // that did not load.
  static const Image kNoImage;
  const Image& loaded = params.original ? *params.original : kNoImage;
  std::optional<Image> raised;
  if (HasColourPalette(loaded)) {
    raised.emplace(loaded);
    raised->IncreaseBpp(24);
  }
  const Image& original = raised ? *raised : loaded;
  // Must hold before any summing, because the positions are drawn within one buffer and then used
  // to index both.
  if (original.GetEffWidth() != image.GetEffWidth() || original.GetHeight() != image.GetHeight())
    return Error{ErrorKind::kInvalidInput, kPatchworkSizeMessage};
  std::vector<int32_t> positions(kPatchworkPositionCount);
  SharedRandom().Srand(uint32_t(params.seed));
  const uint64_t size = uint64_t(image.GetEffWidth()) * image.GetHeight();
  // Drawn against the original's bytes, as the embed did. The marked image would not do: a byte
  // raised from 253 to 255 would now be rejected and shift the later draws.
  if (!SelectPatchworkPositions(original.GetBits(0), size, positions))
    return Error{ErrorKind::kCapacity, kPatchworkTooFewBytesMessage};
  PatchworkReading reading;
  reading.original_sum = SumPatchworkPairs(original.GetBits(0), positions);
  reading.current_sum = SumPatchworkPairs(image.GetBits(0), positions);
  // An untouched mark adds 2 + 2 = 4 per pair, so 10000 pairs put the current sum 40000 above the
  // original's, well past the threshold of 10000.
  reading.verdict = PatchworkVerdict(reading.current_sum, reading.original_sum);
  return reading;
}

void PatchworkEmbed(ImageCommandTarget& doc) {
  if (!doc.HasImage()) return;
  Host& host = doc.host();
  seed dialog;
  if (host.RunModal(dialog) != kIdOk) return;
  doc.SnapshotForUndo();
  Result<void> marked;
  {
    // The inner scope destroys the progress object before a refusal is shown.
    std::unique_ptr<Progress> progress = host.CreateProgress();
    progress->SetRange(0, kPatchworkPositionCount);
    progress->SetStep(1);
    marked = ApplyPatchwork(*doc.GetImage(), PatchworkParams{dialog.m_seed},
                            [&progress] { progress->StepIt(); });
  }
  doc.CacheSizes();
  if (!marked) host.MessageBox(marked.message());
  doc.FinishImageCommand();
}

void PatchworkRead(ImageCommandTarget& doc) {
  if (!doc.HasImage()) return;
  Host& host = doc.host();
  seed dialog;
  if (host.RunModal(dialog) != kIdOk) return;
  doc.SnapshotForUndo();
  FileDialogOptions options;
  options.filter = kOpenImageFilter;
  options.initial_name = "Original image is required";
  options.overwrite_prompt = true;
  // A cancelled file choice skips the comparison but still reaches FinishImageCommand.
  if (std::optional<std::string> chosen = host.ChooseOpenFile(options)) {
    Result<PatchworkReading> reading = [&] {
      Image original;
      original.Load(*chosen, kFormatUnknown);  // a file that fails to load ends in the size message
      return ReadPatchwork(*doc.GetImage(), PatchworkReadParams{dialog.m_seed, &original});
    }();
    if (!reading) {
      host.MessageBox(reading.message());
    } else {
      // The original and the positions are gone before the box is shown.
      statistical result;
      result.m_current_sum = reading->current_sum;
      result.m_original_sum = reading->original_sum;
      result.m_verdict = reading->verdict;
      result.m_current_file = doc.m_filename;
      std::string name, title;
      SplitFileName(*chosen, name, title);
      result.m_original_file = name;
      host.RunModal(result);
    }
  }
  doc.FinishImageCommand();
}

}  // namespace lorvessan
