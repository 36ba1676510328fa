#include "watermark/mass.h"

#include <future>
#include <optional>

#include <memory>

#include "base/file_io.h"
#include "crypto/payload_cipher.h"
#include "crypto/secret.h"
#include "image/ops.h"
#include "image/random.h"
#include "ui/open_filter.h"
#include "watermark/batch_engine.h"
#include "watermark/bitstring.h"
#include "watermark/lsb.h"
#include "watermark/lsb_commands.h"
#include "watermark/mixer.h"
#include "watermark/patchwork.h"
#include "watermark/seed.h"
#include "watermark/text.h"
#include "watermark/visible_text.h"

namespace lorvessan {

namespace {

constexpr const char* kLabelText = "Visible-Text";
constexpr const char* kLabelImage = "Visible-Image";
constexpr const char* kLabelLsb = "Invisible-LSB based";
constexpr const char* kLabelPatchwork = "Invisible-Patchwork";

// The save failure is told as the target's path followed by the library's error text.
void ReportSave(Host& host, const BatchItem& item) {
  if (!item.save_ok) host.MessageBox(item.path + item.save_error);
}

std::string FinalStatus(const BatchItem& item) {
  return item.save_ok ? item.status : kMassStatusCannotSave;
}

// The visible types replace the original in its own format.
void SaveOver(BatchItem& item) {
  item.save = true;
  item.out_path = item.path;
  item.out_format = item.image.GetType();
  item.status = kMassStatusSuccess;
}

// The invisible types write an uncompressed bitmap beside the original.
void SaveBeside(BatchItem& item) {
  item.save = true;
  item.out_path = item.path + ".bmp";
  item.out_format = kFormatBmp;
  item.status = kMassStatusSuccess;
}

}  // namespace

void mass::SetType(int type, const char* message) {
  m_type = type;
  m_message = message;
  Changed();
}

void mass::OnTypeText() { SetType(kMassText, "Text over an image"); }
void mass::OnTypeImage() { SetType(kMassImage, "Blends an image"); }
void mass::OnTypeKey1() { SetType(kMassKey1, "[Key 1]: Symmetric Private Key. (Key 2 can coexist)"); }
void mass::OnTypeKey2() { SetType(kMassKey2, "[Key 2]: Symmetric Private Key. (Key 1 can coexist)"); }
void mass::OnTypePatchwork() { SetType(kMassPatchwork, "Embed a Gaussian distribution"); }

std::vector<std::string> mass::ChooseTargets(Host& host) {
  FileDialogOptions options;
  options.filter = kOpenImageFilter;
  options.initial_name = "Select the images to be watermarked";
  options.multiple = true;
  return host.ChooseOpenFiles(options);
}

void mass::RunTargets(Host& host, const char* type_label, const std::function<void(BatchItem&)>& mark) {
  std::vector<std::string> targets = ChooseTargets(host);
  int counter = -1;
  BatchEngine(m_jobs).Run(
      targets,
      [&](BatchItem& item) {
        if (!item.image.IsValid()) {
          item.status = kMassStatusCannotLoad;
          return;
        }
        mark(item);
      },
      [&](BatchItem& item) {
        ReportSave(host, item);
        AddRow(counter, {item.path, type_label, FinalStatus(item)});
      },
      m_while_waiting);
}

void mass::AddRow(int& counter, MassRow row) {
  // A run's rows go in at the top in processing order; earlier runs move down.
  ++counter;
  m_rows.insert(m_rows.begin() + counter, std::move(row));
  Changed();
}

void mass::OnStart(Host& host) {
  switch (m_type) {
    case kMassText: RunText(host); break;
    case kMassImage: RunImage(host); break;
    case kMassKey1: RunKey(host, kLsbKey1Offset); break;
    case kMassKey2: RunKey(host, kLsbKey2Offset); break;
    case kMassPatchwork: RunPatchwork(host); break;
    default:
      m_message = "Please choose a watermark type";
      Changed();
      break;
  }
}

void mass::RunText(Host& host) {
  text settings;
  if (host.RunModal(settings) != kIdOk) return;
  TextStampStyle style;
  style.font_name = "Arial Black";
  style.centre_font_name = "Monotype Corsiva";
  style.refuse_too_wide = false;
  // Opening the fonts takes tens of milliseconds: it runs beside the decoding of the first
  // files instead of before it.
  std::future<TextExtent> measuring = std::async(
      std::launch::async, [&settings] { return MeasureDefaultText(settings.m_text); });
  std::optional<TextExtent> extent;
  // The colour the check arrives at carries over to the next file.
  RGBQuad color = settings.Color();
  RunTargets(host, kLabelText, [&](BatchItem& item) {
    if (!extent) extent = measuring.get();
    if (StampVisibleText(item.image, settings, color, style, extent) == StampOutcome::kFailed) {
      item.status = kMassStatusCannotDraw;  // the original stays as it was
      return;
    }
    SaveOver(item);
  });
  m_message = "Text Watermarking completed";
  Changed();
}

void mass::RunImage(Host& host) {
  Mixer settings;
  if (host.RunModal(settings) != kIdOk) return;
  FileDialogOptions options;
  options.filter = kOpenImageFilter;
  options.initial_name = "Select the image to blend";
  if (std::optional<std::string> chosen = host.ChooseOpenFile(options)) {
    Image inserted;
    // Blending with an image that did not load would rewrite every target unchanged (lossy
    // formats losing quality) and call it a success, so the run stops before any target.
    if (!inserted.Load(*chosen, kFormatUnknown)) {
      host.MessageBox(*chosen + ": " + inserted.GetLastError());
    } else {
      RunTargets(host, kLabelImage, [&](BatchItem& item) {
        BlendVisibleImage(item.image, inserted, settings);
        SaveOver(item);
      });
    }
  }
  m_message = "Blending completed";
  Changed();
}

void mass::RunKey(Host& host, uint32_t offset) {
  FileDialogOptions options;
  options.filter = kLsbEmbedFilter;
  options.initial_name = "Select the file to be hidden";
  std::optional<std::string> chosen = host.ChooseOpenFile(options);
  if (!chosen) return;
  std::vector<uint8_t> payload;
  std::string error;
  // No image the decoders accept holds more than a 32-bit picture of the pixel limit does; a
  // larger payload fits no target and is not read.
  const uint64_t most = LsbCapacity(Image::MaxPixels() * 4, offset);
  switch (ReadFileWithin(*chosen, payload, error, most)) {
    case ReadStatus::kOk:
      break;
    case ReadStatus::kTooLarge:
      host.MessageBox(kMsgFileTooBig);
      return;
    case ReadStatus::kFailed:
      host.MessageBox(error);
      return;
  }
  const size_t data_length = payload.size();
  const uint64_t length = (data_length + 7) / 8 * 8;
  payload.resize(size_t(length), kLsbPaddingByte);
  EncryptOutcome outcome = EncryptPayloadWithKey(host, payload, data_length);
  WipeSecret(outcome.key);
  if (!outcome.done) return;
  const std::vector<uint8_t> bits = PayloadToBits(payload);
  payload.clear();

  RunTargets(host, kLabelLsb, [&](BatchItem& item) {
    Image& image = item.image;
    if (image.IsIndexed()) image.IncreaseBpp(24);
    const uint64_t size = uint64_t(image.GetEffWidth()) * image.GetHeight();
    if (!LsbPayloadFits(length, size, offset)) {
      item.status = kMassStatusDoesntFit;
      return;
    }
    EmbedLsbBits({image.GetBits(0), size_t(size)}, bits, 8 * length, offset);
    SaveBeside(item);
  });
  m_message = offset == kLsbKey1Offset ? "Watermark inserted via Key 1" : "Watermark inserted via Key 2";
  Changed();
}

void mass::RunPatchwork(Host& host) {
  seed dialog;
  if (host.RunModal(dialog) == kIdOk) {
    // Seeded once: every later target continues the sequence the previous one left.
    SharedRandom().Srand(uint32_t(dialog.m_seed));
    RunTargets(host, kLabelPatchwork, [&](BatchItem& item) {
      Image& image = item.image;
      if (image.IsIndexed() && !image.IsGrayScale()) image.IncreaseBpp(24);
      const uint64_t size = uint64_t(image.GetEffWidth()) * image.GetHeight();
      std::vector<int32_t> positions(kPatchworkPositionCount);
      // Checked before drawing, so a refused target takes nothing from the sequence.
      if (!SelectPatchworkPositions(image.GetBits(0), size, positions)) {
        item.status = kMassStatusNotEnoughPixels;
        return;
      }
      ApplyPatchwork(image.GetBits(0), positions);
      SaveBeside(item);
      m_message = "Distribution embedded";
    });
  }
  Changed();
}

void BatchWatermarkingCommand(Host& host) {
  mass dialog;
  dialog.m_jobs = DefaultBatchJobs();
  host.RunModal(dialog);
}

}  // namespace lorvessan
