// The patchwork commands: embed (32780) and read (32781).
#include "watermark/patchwork_commands.h"

#include <vector>

#include "image/random.h"
#include "ui/open_filter.h"
#include "watermark/patchwork.h"
#include "watermark/seed.h"
#include "watermark/statistical.h"

namespace lorvessan {

namespace {

// Colour palettes become 24-bit so that every byte is a colour channel; grey ramps stay 8-bit.
void RaiseColourPalette(Image& image) {
  if (image.IsIndexed() && !image.IsGrayScale()) image.IncreaseBpp(24);
}

}  // namespace

void PatchworkEmbed(ImageCommandTarget& doc) {
  if (!doc.HasImage()) return;
  Host& host = doc.host();
  seed dialog;
  if (host.RunModal(dialog) != kIdOk) return;
  doc.SnapshotForUndo();
  {
    std::unique_ptr<Progress> progress = host.CreateProgress();
    progress->SetRange(0, kPatchworkPositionCount);
    progress->SetStep(1);
    std::vector<int32_t> positions(kPatchworkPositionCount);
    // Seeded just before the drawing, so that the sequence depends on the typed seed and
    // PatchworkRead can repeat it.
    SharedRandom().Srand(uint32_t(dialog.m_seed));
    RaiseColourPalette(*doc.GetImage());
    // Raising a palette image to 24 bits widens its rows, so the cached sizes are renewed before
    // m_effwidth goes into the buffer size.
    doc.CacheSizes();
    uint8_t* bits = doc.GetImage()->GetBits(0);
    // Selection ends before the first byte changes, so eligibility is judged on unmarked bytes, as
    // it is when reading from the original.
    if (SelectPatchworkPositions(bits, uint64_t(doc.m_effwidth) * doc.m_height, positions,
                                 [&progress] { progress->StepIt(); })) {
      ApplyPatchwork(bits, positions);
    } else {
      // Nothing is marked, so the conversion above is taken back as well.
      doc.GetImage()->Copy(*doc.GetUndoImage(), true, true, true);
      // Ends the progress display before the modal message opens.
      progress.reset();
      host.MessageBox(kPatchworkTooFewBytesMessage);
    }
  }
  doc.FinishImageCommand();
}

void PatchworkRead(ImageCommandTarget& doc) {
  if (!doc.HasImage()) return;
  Host& host = doc.host();
  seed dialog;
  if (host.RunModal(dialog) != kIdOk) return;
  doc.SnapshotForUndo();
  const uint8_t* current = doc.GetImage()->GetBits(0);
  FileDialogOptions options;
  options.filter = kOpenImageFilter;
  options.initial_name = "Original image is required";
  options.overwrite_prompt = true;
  if (std::optional<std::string> chosen = host.ChooseOpenFile(options)) {
    Image original;
    original.Load(*chosen, kFormatUnknown);  // a file that fails to load ends in the size message
    RaiseColourPalette(original);
    std::vector<int32_t> positions(kPatchworkPositionCount);
    uint64_t size = uint64_t(doc.m_effwidth) * doc.m_height;
    // Equal row width and height let positions drawn from the original index the current image
    // too. The palette was raised first for this: a row of 100 pixels takes 100 bytes at 8 bits
    // but 300 at 24.
    if (original.GetEffWidth() != doc.m_effwidth || original.GetHeight() != doc.m_height) {
      host.MessageBox(kPatchworkSizeMessage);
    } else {
      SharedRandom().Srand(uint32_t(dialog.m_seed));
      // The original serves as reference because marking alters eligibility: a 253 raised to 255
      // would be rejected in the marked image, and the lists would part there.
      if (!SelectPatchworkPositions(original.GetBits(0), size, positions)) {
        host.MessageBox(kPatchworkTooFewBytesMessage);
      } else {
        statistical result;
        result.m_original_sum = SumPatchworkPairs(original.GetBits(0), positions);
        result.m_current_sum = SumPatchworkPairs(current, positions);
        result.m_current_file = doc.m_filename;
        std::string name, title;
        SplitFileName(*chosen, name, title);
        result.m_original_file = name;
        result.m_verdict = PatchworkVerdict(result.m_current_sum, result.m_original_sum);
        // Both sums are taken by now, so the original's pixels and the list are released before
        // the result dialog waits for the user.
        original.Destroy();
        positions.clear();
        host.RunModal(result);
      }
    }
  }
  doc.FinishImageCommand();
}

}  // namespace lorvessan
