// The patchwork commands of the document: embed (32780) and read (32781).
#include <vector>

#include "document/open_filter.h"
#include "document/ostreldoc.h"
#include "image/random.h"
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

void COstrelDoc::OnPatchworkEmbed() {
  if (!HasImage()) return;
  seed dialog;
  if (host_.RunModal(dialog) != kIdOk) return;
  SnapshotForUndo();
  {
    std::unique_ptr<Progress> progress = host_.CreateProgress();
    progress->SetRange(0, kPatchworkPositionCount);
    progress->SetStep(1);
    std::vector<int32_t> positions(kPatchworkPositionCount);
    SharedRandom().Srand(uint32_t(dialog.m_seed));
    RaiseColourPalette(*image_);
    m_width = image_->GetWidth();
    m_effwidth = image_->GetEffWidth();
    m_height = image_->GetHeight();
    uint8_t* bits = image_->GetBits(0);
    if (SelectPatchworkPositions(bits, uint64_t(m_effwidth) * m_height, positions,
                                 [&progress] { progress->StepIt(); })) {
      ApplyPatchwork(bits, positions);
    } else {
      // Nothing is marked, so the conversion above is taken back as well.
      image_->Copy(*undo_, true, true, true);
      progress.reset();
      host_.MessageBox(kPatchworkTooFewBytesMessage);
    }
  }
  FinishImageCommand();
}

void COstrelDoc::OnPatchworkRead() {
  if (!HasImage()) return;
  seed dialog;
  if (host_.RunModal(dialog) != kIdOk) return;
  SnapshotForUndo();
  const uint8_t* current = image_->GetBits(0);
  FileDialogOptions options;
  options.filter = kOpenImageFilter;
  options.initial_name = "Original image is required";
  options.overwrite_prompt = true;
  if (std::optional<std::string> chosen = host_.ChooseOpenFile(options)) {
    Image original;
    original.Load(*chosen, kFormatUnknown);  // a file that fails to load ends in the size message
    RaiseColourPalette(original);
    std::vector<int32_t> positions(kPatchworkPositionCount);
    uint64_t size = uint64_t(m_effwidth) * m_height;
    if (original.GetEffWidth() != m_effwidth || original.GetHeight() != m_height) {
      host_.MessageBox(kPatchworkSizeMessage);
    } else {
      SharedRandom().Srand(uint32_t(dialog.m_seed));
      if (!SelectPatchworkPositions(original.GetBits(0), size, positions)) {
        host_.MessageBox(kPatchworkTooFewBytesMessage);
      } else {
        statistical result;
        result.m_original_sum = SumPatchworkPairs(original.GetBits(0), positions);
        result.m_current_sum = SumPatchworkPairs(current, positions);
        result.m_current_file = m_filename;
        std::string name, title;
        SplitFileName(*chosen, name, title);
        result.m_original_file = name;
        result.m_verdict = PatchworkVerdict(result.m_current_sum, result.m_original_sum);
        original.Destroy();
        positions.clear();
        host_.RunModal(result);
      }
    }
  }
  FinishImageCommand();
}

}  // namespace lorvessan
