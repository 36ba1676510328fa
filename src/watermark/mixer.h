#pragma once
// The "Image Mixer" dialog's model and the blending step the view command and the batch run
// share.

#include <cstdint>

#include "base/result.h"
#include "image/image.h"
#include "image/ops.h"
#include "ui/command_target.h"
#include "ui/dialog.h"
#include "watermark/text.h"

namespace lorvessan {

/// Values of the dialog's "Type" group; 0 and anything unknown blend as Screen.
enum MixerType : int {
  kMixerNone = 0,
  kMixerAdd = 1,
  kMixerAnd = 2,
  kMixerOr = 3,
  kMixerXor = 4,
  kMixerSub = 5,
  kMixerScreen = 6,
};

class Mixer : public Dialog {
 public:
  static constexpr int kId = 133;
  Mixer() : Dialog(kId, "Image Mixer") {}

  int m_position = kPositionCenter;  // 0..4 as in TextPosition
  int m_type = kMixerNone;
  uint32_t m_alpha = 255;  // "Pixel Importance", taken modulo 256
};

/// The Mix operation of a dialog type.
MixOp MixOpOfType(int type);

struct MixOffset {
  int32_t dx = 0;
  int32_t dy = 0;
};

/// (dx, dy) that put an inserted image of inserted_w x inserted_h at the position of a
/// target_w x target_h image; divisions truncate toward zero.
MixOffset MixerOffset(int position, uint32_t target_w, uint32_t target_h, uint32_t inserted_w,
                      uint32_t inserted_h);

/// Combines inserted into target as the settings say. For Screen the inserted image first gets
/// an alpha layer (when it has none) set to the alpha modulo 256. False when either is empty.
bool BlendVisibleImage(Image& target, Image& inserted, const Mixer& settings);

struct VisibleImageParams {
  int position = kPositionCenter;  // 0..4 as in TextPosition
  int type = kMixerNone;           // a MixerType; 0 and anything unknown blend as Screen
  uint32_t alpha = 255;            // taken modulo 256
  Image* inserted = nullptr;       // the image to insert; Screen gives it an alpha layer
};

/// Blends the inserted image into image as BlendVisibleImage does. Fails, the image as it
/// was, when either image is empty (kind kInvalidInput, the image library's error).
Result<void> ApplyVisibleImage(Image& image, const VisibleImageParams& params);

/// The view's "Image Mixer" command: the dialog, the image to insert, the snapshot, the blend.
/// True when the view must be redrawn (a cancelled dialog or no image leaves it alone).
bool VisibleImageCommand(ImageCommandTarget& doc);

}  // namespace lorvessan
