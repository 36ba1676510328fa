// The visible image watermark: blending a second image into the document's.
#include <string>

#include "image/metadata.h"
#include "ui/open_filter.h"
#include "watermark/mixer.h"

namespace lorvessan {

MixOp MixOpOfType(int type) {
  switch (type) {
    case kMixerAdd:
      return MixOp::kAdd;
    case kMixerAnd:
      return MixOp::kAnd;
    case kMixerOr:
      return MixOp::kOr;
    case kMixerXor:
      return MixOp::kXor;
    case kMixerSub:
      return MixOp::kSub;
    default:
      return MixOp::kScreen;
  }
}

MixOffset MixerOffset(int position, uint32_t target_w, uint32_t target_h, uint32_t inserted_w,
                      uint32_t inserted_h) {
  // Library rows run upwards, so the top edges meet when dy is the height difference.
  const int64_t dw = int64_t{inserted_w} - target_w;
  const int64_t dh = int64_t{inserted_h} - target_h;
  switch (position) {
    case kPositionUpLeft:
      return {0, int32_t(dh)};
    case kPositionUpRight:
      return {int32_t(dw), int32_t(dh)};
    case kPositionDownLeft:
      return {0, 0};
    case kPositionDownRight:
      return {int32_t(dw), 0};
    default:
      return {int32_t(dw / 2), int32_t(dh / 2)};
  }
}

bool BlendVisibleImage(Image& target, Image& inserted, const Mixer& settings) {
  if (!target.IsValid() || !inserted.IsValid()) return false;
  const MixOp op = MixOpOfType(settings.m_type);
  if (op == MixOp::kScreen) {
    inserted.AlphaCreate();
    inserted.AlphaSet(uint8_t(settings.m_alpha % 256));
  }
  const MixOffset offset = MixerOffset(settings.m_position, target.GetWidth(), target.GetHeight(),
                                       inserted.GetWidth(), inserted.GetHeight());
  if (!Mix(target, inserted, op, offset.dx, offset.dy)) return false;
  DropExifThumbnail(target.GetMetadata());  // it shows the picture without the mark
  return true;
}

Result<void> ApplyVisibleImage(Image& image, const VisibleImageParams& params) {
  Mixer settings;
  settings.m_position = params.position;
  settings.m_type = params.type;
  settings.m_alpha = params.alpha;
  if (params.inserted && BlendVisibleImage(image, *params.inserted, settings)) return {};
  return Error{ErrorKind::kInvalidInput, image.GetLastError()};
}

bool VisibleImageCommand(ImageCommandTarget& doc) {
  if (!doc.HasImage()) return false;
  Mixer dialog;
  if (doc.host().RunModal(dialog) != kIdOk) return false;
  FileDialogOptions options;
  options.filter = kOpenImageFilter;
  std::optional<std::string> path = doc.host().ChooseOpenFile(options);
  // Cancel, an empty name or a file that does not load: no snapshot, no change, no message.
  Image inserted;
  if (path && !path->empty() && inserted.Load(*path, kFormatUnknown)) {
    doc.SnapshotForUndo();
    // Both images are valid here, so the blend cannot refuse.
    (void)ApplyVisibleImage(*doc.GetImage(), VisibleImageParams{dialog.m_position, dialog.m_type,
                                                                dialog.m_alpha, &inserted});
  }
  return true;
}

}  // namespace lorvessan
