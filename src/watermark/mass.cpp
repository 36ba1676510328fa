#include "watermark/mass.h"

#include <filesystem>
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
#include "watermark/robust_commands.h"
#include "watermark/robust_dialogs.h"
#include "watermark/robust_mark.h"
#include "watermark/sealed.h"
#include "watermark/sealed_commands.h"
#include "watermark/seed.h"
#include "watermark/text.h"
#include "watermark/visible_text.h"

namespace lorvessan {

namespace {

constexpr const char* kLabelText = "Visible-Text";
constexpr const char* kLabelImage = "Visible-Image";
constexpr const char* kLabelLsb = "Invisible-LSB based";
constexpr const char* kLabelPatchwork = "Invisible-Patchwork";
constexpr const char* kLabelSealed = "Invisible-Sealed file";
constexpr const char* kLabelRobust = "Invisible-Robust blind";

// The save failure is told as the target's path followed by the library's error text.
void ReportSave(Host& host, const BatchItem& item) {
  if (!item.save_ok) host.MessageBox(item.path + item.save_error);
}

// The file every target of a run hides, read only when it is no larger than most; false once
// the person has been told why not.
bool ReadFileToHide(Host& host, const std::string& path, uint64_t most, std::vector<uint8_t>& out) {
  std::string error;
  switch (ReadFileWithin(path, out, error, most)) {
    case ReadStatus::kOk:
      return true;
    case ReadStatus::kTooLarge:
      host.MessageBox(kMsgFileTooBig);
      return false;
    case ReadStatus::kFailed:
      host.MessageBox(error);
      return false;
  }
  return false;
}

std::string FinalStatus(const BatchItem& item) {
  return item.save_ok ? item.status : kMassStatusCannotSave;
}

// Under an output folder the target's path (and the suffix of the invisible types) is kept.
void SaveTo(BatchItem& item, const std::string& output_dir, const char* suffix, int format) {
  item.out_format = format;
  if (output_dir.empty()) {
    item.out_path = item.path + suffix;
  } else {
    item.out_path = OutputUnder(output_dir, item.path);
    item.out_root = output_dir;
    if (item.out_path.empty()) {
      item.status = kMassStatusOutsideOutput;
      return;
    }
    item.out_path += suffix;
  }
  item.save = true;
  item.status = kMassStatusSuccess;
}

}  // namespace

// The visible types replace the original in its own format; a JPEG at the quality it was
// written with, as its tables tell it (no quality is chosen for a batch).
void mass::SaveOver(BatchItem& item) const {
  SaveTo(item, m_output_dir, "", item.image.GetType());
  const uint8_t read_quality = item.image.GetMetadata().jpeg_quality;
  if (item.out_format == kFormatJpg && read_quality > 0) item.image.SetJpegQuality(read_quality);
}

// The invisible types write an uncompressed bitmap beside the original.
void mass::SaveBeside(BatchItem& item) const { SaveTo(item, m_output_dir, ".bmp", kFormatBmp); }

void mass::SetType(int type, const char* message) {
  m_type = type;
  m_message = message;
  Changed();
}

void mass::OnTypeText() { SetType(kMassText, "Text over an image"); }
void mass::OnTypeImage() { SetType(kMassImage, "Blends an image"); }
void mass::OnTypeKey1() {
  SetType(kMassKey1, "[Key 1]: Symmetric Private Key. (Key 2 can coexist)");
}
void mass::OnTypeKey2() {
  SetType(kMassKey2, "[Key 2]: Symmetric Private Key. (Key 1 can coexist)");
}
void mass::OnTypePatchwork() { SetType(kMassPatchwork, "Embed a Gaussian distribution"); }
void mass::OnTypeSealed() {
  SetType(kMassSealed,
          "Sealed file: Argon2id key, XChaCha20-Poly1305. (Key 1 and Key 2 can coexist)");
}
void mass::OnTypeRobust() {
  SetType(kMassRobust, "[Robust]: Blind identifier that survives lossy saves and scaling");
}

std::vector<std::string> mass::ChooseTargets(Host& host) {
  FileDialogOptions options;
  options.filter = kOpenImageFilter;
  options.initial_name = "Select the images to be watermarked";
  options.multiple = true;
  return host.ChooseOpenFiles(options);
}

void mass::RunTargets(Host& host, const char* type_label,
                      const std::function<void(BatchItem&)>& mark, const Carry& carry,
                      bool any_order) {
  std::vector<std::string> targets;
  size_t next = 0;
  BatchEngine::Source source = m_next_target;
  if (!source) {
    targets = ChooseTargets(host);
    source = [&](std::string& path) {
      if (next == targets.size()) return false;
      path = targets[next++];
      return true;
    };
  }
  int counter = -1;
  BatchEngine engine(m_jobs);
  engine.KeepChecksums(m_checksums);
  engine.MarkInAnyOrder(any_order);
  engine.Run(
      source,
      [&](BatchItem& item) {
        if (carry.set && m_carried_in) {
          if (std::optional<uint64_t> state = m_carried_in(item.index)) carry.set(*state);
        }
        if (!item.image.IsValid()) {
          item.status = kMassStatusCannotLoad;
        } else {
          mark(item);
        }
        if (carry.get) item.carried = carry.get();
      },
      [&](BatchItem& item) {
        ReportSave(host, item);
        MassRow row{item.path, type_label, FinalStatus(item)};
        if (m_robust_recorder && m_type == kMassRobust)
          m_robust_recorder->Saved(item, row.status == kMassStatusSuccess);
        if (m_on_row) m_on_row(item, row);
        if (m_keep_rows) AddRow(counter, std::move(row));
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
    case kMassText:
      RunText(host);
      break;
    case kMassImage:
      RunImage(host);
      break;
    case kMassKey1:
      RunKey(host, kLsbKey1Offset);
      break;
    case kMassKey2:
      RunKey(host, kLsbKey2Offset);
      break;
    case kMassPatchwork:
      RunPatchwork(host);
      break;
    case kMassSealed:
      RunSealed(host);
      break;
    case kMassRobust:
      RunRobust(host);
      break;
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
  std::future<TextExtent> measuring =
      std::async(std::launch::async, [&settings] { return MeasureDefaultText(settings.m_text); });
  std::optional<TextExtent> extent;
  // The colour the check arrives at carries over to the next file.
  RGBQuad color = settings.Color();
  RunTargets(
      host, kLabelText,
      [&](BatchItem& item) {
        if (!extent) extent = measuring.get();
        if (StampVisibleText(item.image, settings, color, style, extent) == StampOutcome::kFailed) {
          item.status = kMassStatusCannotDraw;  // the original stays as it was
          return;
        }
        SaveOver(item);
      },
      {[&color] {
         return uint64_t(color.rgbReserved) << 24 | uint64_t(color.rgbRed) << 16 |
                uint64_t(color.rgbGreen) << 8 | color.rgbBlue;
       },
       [&color](uint64_t c) {
         color = MakeRgb(uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c), uint8_t(c >> 24));
       }});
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
  // No image the decoders accept holds more than a 32-bit picture of the pixel limit does; a
  // larger payload fits no target and is not read.
  const uint64_t most = LsbCapacity(Image::MaxPixels() * 4, offset);
  if (!ReadFileToHide(host, *chosen, most, payload)) return;
  const size_t data_length = payload.size();
  const uint64_t length = (data_length + 7) / 8 * 8;
  payload.resize(size_t(length), kLsbPaddingByte);
  EncryptOutcome outcome = EncryptPayloadWithKey(host, payload, data_length);
  WipeSecret(outcome.key);
  if (!outcome.done) return;
  const std::vector<uint8_t> bits = PayloadToBits(payload);
  payload.clear();

  RunTargets(
      host, kLabelLsb,
      [&](BatchItem& item) {
        Image& image = item.image;
        if (image.IsIndexed()) image.IncreaseBpp(24);
        const uint64_t size = uint64_t(image.GetEffWidth()) * image.GetHeight();
        if (!LsbPayloadFits(length, size, offset)) {
          item.status = kMassStatusDoesntFit;
          return;
        }
        EmbedLsbBits({image.GetBits(0), size_t(size)}, bits, 8 * length, offset);
        SaveBeside(item);
      },
      {}, /*any_order=*/true);  // every target gets the same bits
  m_message =
      offset == kLsbKey1Offset ? "Watermark inserted via Key 1" : "Watermark inserted via Key 2";
  Changed();
}

void mass::RunPatchwork(Host& host) {
  seed dialog;
  if (host.RunModal(dialog) == kIdOk) {
    // Seeded once: every later target continues the sequence the previous one left.
    SharedRandom().Srand(uint32_t(dialog.m_seed));
    RunTargets(host, kLabelPatchwork,
               [&](BatchItem& item) {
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
               },
               {[] { return uint64_t(SharedRandom().State()); },
                [](uint64_t state) { SharedRandom().Srand(uint32_t(state)); }});
  }
  Changed();
}

void mass::RunSealed(Host& host) {
  FileDialogOptions options;
  options.filter = kSealedEmbedFilter;
  options.initial_name = "Select the file to be hidden";
  std::optional<std::string> chosen = host.ChooseOpenFile(options);
  if (!chosen) return;
  std::vector<uint8_t> file;
  // At most one bit per sample of a 32-bit picture at the pixel limit: no target holds more.
  if (!ReadFileToHide(host, *chosen, Image::MaxPixels() * 4 / 8, file)) return;
  const std::string name = std::filesystem::path(*chosen).filename().string();
  sealkey key(true);
  if (!AskSealedKey(host, key)) return;
  // Every target gets its own salt and nonce, so no two pictures share a key stream.
  RunTargets(host, kLabelSealed, [&](BatchItem& item) {
    Image& image = item.image;
    if (image.IsIndexed()) image.IncreaseBpp(24);
    std::string why;
    if (!EmbedSealedFile(image, key.m_key, file, name, m_seal_limits, why)) {
      item.status = why == kMsgFileTooBig ? kMassStatusDoesntFit : kMassStatusCannotSeal;
      return;
    }
    SaveBeside(item);
  });
  m_message = "Sealed file inserted";
  Changed();
}

void mass::RunRobust(Host& host) {
  robustembed dialog;
  if (!AskRobustEmbed(host, dialog)) return;
  const uint64_t id = *ParseRobustId(dialog.m_id);
  double psnr = kRobustDefaultPsnr;
  ParseRobustPsnr(dialog.m_psnr, psnr);
  RunTargets(host, kLabelRobust, [&](BatchItem& item) {
    if (!m_robust_recorder) {
      const RobustEmbedResult result = EmbedRobustMark(item.image, dialog.m_key, id, psnr);
      if (!result.ok) {
        item.status =
            result.message == kRobustTooSmallMessage ? kMassStatusTooSmall : kMassStatusCannotMark;
        return;
      }
      SaveBeside(item);
      return;
    }
    MarkRecorded(item, dialog.m_key, psnr);
  });
  m_message = "Robust identifier embedded";
  Changed();
}

void mass::MarkRecorded(BatchItem& item, const std::string& key, double psnr) {
  // Where the target goes is known first: an earlier record of the same output keeps its
  // identifier, so a target done again is not recorded twice.
  SaveBeside(item);
  if (!item.save) return;
  item.save = false;
  const Image unmarked = item.image;
  std::string why;
  uint64_t id = 0;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (attempt > 0) item.image = unmarked;
    if (!m_robust_recorder->Choose(item, id, why)) break;
    const RobustEmbedResult result = EmbedRobustMark(item.image, key, id, psnr);
    if (!result.ok) {
      item.status =
          result.message == kRobustTooSmallMessage ? kMassStatusTooSmall : kMassStatusCannotMark;
      return;
    }
    // A second try only when the first identifier cannot be kept (an earlier record of this
    // output holds other bytes): the picture is marked afresh from its unmarked pixels.
    bool retry = false;
    if (m_robust_recorder->Marked(item, id, retry, why)) {
      item.save = true;
      return;
    }
    if (!retry) break;
  }
  item.status = kMassStatusCannotRecord;
}

void BatchWatermarkingCommand(Host& host) {
  mass dialog;
  dialog.m_jobs = DefaultBatchJobs();
  host.RunModal(dialog);
}

}  // namespace lorvessan
