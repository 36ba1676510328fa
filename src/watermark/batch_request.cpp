#include "watermark/batch_request.h"

#include <filesystem>
#include <future>

#include "crypto/secret.h"
#include "image/random.h"
#include "watermark/lsb.h"
#include "watermark/lsb_commands.h"
#include "watermark/patchwork.h"
#include "watermark/sealed.h"
#include "watermark/sealed_commands.h"
#include "watermark/visible_text.h"

namespace lorvessan {

BatchRequest::~BatchRequest() { WipeSecret(key); }

namespace {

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
      item.error = "its output would fall outside the output folder";
      return;
    }
    item.out_path += suffix;
  }
  item.save = true;
  item.status = kMassStatusSuccess;
}

void Fail(BatchItem& item, const char* status, std::string error) {
  item.status = status;
  item.error = std::move(error);
}

// The visible types replace the original in its own format; a JPEG at the quality it was
// written with, as its tables tell it (no quality is chosen for a batch).
void SaveOver(BatchItem& item, const BatchRequest& request) {
  SaveTo(item, request.output_dir, "", item.image.GetType());
  const uint8_t read_quality = item.image.GetMetadata().jpeg_quality;
  if (item.out_format == kFormatJpg && read_quality > 0) item.image.SetJpegQuality(read_quality);
}

// The invisible types write an uncompressed bitmap beside the original.
void SaveBeside(BatchItem& item, const BatchRequest& request) {
  SaveTo(item, request.output_dir, ".bmp", kFormatBmp);
}

class TextStep : public BatchStep {
 public:
  explicit TextStep(const BatchRequest& request)
      : request_(request),
        // Opening the fonts takes tens of milliseconds: it runs beside the decoding of the
        // first files instead of before it.
        measuring_(std::async(std::launch::async,
                              [&request] { return MeasureDefaultText(request.stamp.m_text); })),
        color_(request.stamp.Color()) {
    style_.font_name = "Arial Black";
    style_.centre_font_name = "Monotype Corsiva";
    style_.refuse_too_wide = false;
  }
  void Mark(BatchItem& item) override {
    if (!extent_) extent_ = measuring_.get();
    if (StampVisibleText(item.image, request_.stamp, color_, style_, extent_) ==
        StampOutcome::kFailed) {
      // The original stays as it was.
      Fail(item, kMassStatusCannotDraw, "the text could not be drawn on this image");
      return;
    }
    SaveOver(item, request_);
  }
  // The colour the check arrives at carries over to the next file.
  std::optional<uint64_t> Carried() const override {
    return uint64_t(color_.rgbReserved) << 24 | uint64_t(color_.rgbRed) << 16 |
           uint64_t(color_.rgbGreen) << 8 | color_.rgbBlue;
  }
  void Restore(uint64_t c) override {
    color_ = MakeRgb(uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c), uint8_t(c >> 24));
  }
  std::string Closing(bool) const override { return "Text Watermarking completed"; }

 private:
  const BatchRequest& request_;
  TextStampStyle style_;
  std::future<TextExtent> measuring_;
  std::optional<TextExtent> extent_;
  RGBQuad color_;
};

class ImageStep : public BatchStep {
 public:
  explicit ImageStep(const BatchRequest& request)
      : request_(request), inserted_(request.inserted) {}
  void Mark(BatchItem& item) override {
    BlendVisibleImage(item.image, inserted_, request_.blend);
    SaveOver(item, request_);
  }
  std::string Closing(bool) const override { return "Blending completed"; }

 private:
  const BatchRequest& request_;
  Image inserted_;  // the blend may give it an alpha layer first
};

class KeyStep : public BatchStep {
 public:
  KeyStep(const BatchRequest& request, uint32_t offset) : request_(request), offset_(offset) {}
  void Mark(BatchItem& item) override {
    Image& image = item.image;
    if (image.IsIndexed()) image.IncreaseBpp(24);
    const uint64_t size = uint64_t(image.GetEffWidth()) * image.GetHeight();
    if (!LsbPayloadFits(request_.lsb_length, size, offset_)) {
      Fail(item, kMassStatusDoesntFit,
           "the payload needs more pixels than this image has (" + std::to_string(size) +
               " bytes of pixels)");
      return;
    }
    EmbedLsbBits({image.GetBits(0), size_t(size)}, request_.lsb_bits, 8 * request_.lsb_length,
                 offset_);
    SaveBeside(item, request_);
  }
  bool AnyOrder() const override { return true; }  // every target gets the same bits
  std::string Closing(bool) const override {
    return offset_ == kLsbKey1Offset ? "Watermark inserted via Key 1"
                                     : "Watermark inserted via Key 2";
  }

 private:
  const BatchRequest& request_;
  uint32_t offset_;
};

class PatchworkStep : public BatchStep {
 public:
  explicit PatchworkStep(const BatchRequest& request) : request_(request) {
    // Seeded once: every later target continues the sequence the previous one left.
    SharedRandom().Srand(request.patchwork_seed);
  }
  void Mark(BatchItem& item) override {
    Image& image = item.image;
    if (image.IsIndexed() && !image.IsGrayScale()) image.IncreaseBpp(24);
    const uint64_t size = uint64_t(image.GetEffWidth()) * image.GetHeight();
    std::vector<int32_t> positions(kPatchworkPositionCount);
    // Checked before drawing, so a refused target takes nothing from the sequence.
    if (!SelectPatchworkPositions(image.GetBits(0), size, positions)) {
      Fail(item, kMassStatusNotEnoughPixels, kPatchworkTooFewBytesMessage);
      return;
    }
    ApplyPatchwork(image.GetBits(0), positions);
    SaveBeside(item, request_);
  }
  std::optional<uint64_t> Carried() const override { return uint64_t(SharedRandom().State()); }
  void Restore(uint64_t state) override { SharedRandom().Srand(uint32_t(state)); }
  std::string Closing(bool any_marked) const override {
    return any_marked ? "Distribution embedded" : "";
  }

 private:
  const BatchRequest& request_;
};

class SealedStep : public BatchStep {
 public:
  explicit SealedStep(const BatchRequest& request) : request_(request) {}
  // Every target gets its own salt and nonce, so no two pictures share a key stream.
  void Mark(BatchItem& item) override {
    Image& image = item.image;
    // A grey picture stays grey; other palettes are raised, as the batch has always done, since
    // its outputs are new 24-bit bitmaps anyway.
    if (image.IsIndexed() && !image.IsGrayScale()) image.IncreaseBpp(24);
    std::string why;
    // The type's caption promises that key-1 and key-2 marks coexist: their slots are kept.
    if (!EmbedSealedFile(image, request_.key, request_.file, request_.file_name,
                         SealedOptions{true}, request_.seal_limits, why)) {
      Fail(item, why == kMsgFileTooBig ? kMassStatusDoesntFit : kMassStatusCannotSeal, why);
      return;
    }
    SaveBeside(item, request_);
  }
  bool AnyOrder() const override { return true; }
  std::string Closing(bool) const override { return "Sealed file inserted"; }

 private:
  const BatchRequest& request_;
  // Every target costs one key derivation; its memory serves the next one.
  KeepDerivationMemory keep_derivation_memory_;
};

class RobustStep : public BatchStep {
 public:
  explicit RobustStep(const BatchRequest& request) : request_(request) {}
  void Mark(BatchItem& item) override {
    if (request_.robust_recorder) {
      MarkRecorded(item, *request_.robust_recorder);
      return;
    }
    if (Embed(item, request_.robust_id)) SaveBeside(item, request_);
  }
  bool AnyOrder() const override { return true; }
  std::string Closing(bool) const override { return "Robust identifier embedded"; }

 private:
  bool Embed(BatchItem& item, uint64_t id) const {
    const RobustEmbedResult result =
        EmbedRobustMark(item.image, request_.key, id, request_.robust_psnr);
    if (!result.ok)
      Fail(item,
           result.message == kRobustTooSmallMessage ? kMassStatusTooSmall : kMassStatusCannotMark,
           result.message);
    return result.ok;
  }

  // Where the target goes is known first: an earlier record of the same output keeps its
  // identifier, so a target done again is not recorded twice.
  void MarkRecorded(BatchItem& item, RobustRecorder& recorder) const {
    SaveBeside(item, request_);
    if (!item.save) return;
    item.save = false;
    const std::string status = item.status;
    const Image unmarked = item.image;
    std::string why;
    uint64_t id = 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
      // The second try comes only when the earlier record holds other bytes (another key or
      // strength): the picture is marked afresh from its unmarked pixels.
      if (attempt > 0) item.image = unmarked;
      if (!recorder.Choose(item, id, why)) break;
      if (!Embed(item, id)) return;
      bool retry = false;
      if (recorder.Marked(item, id, retry, why)) {
        item.save = true;
        item.status = status;
        return;
      }
      if (!retry) break;
    }
    Fail(item, kMassStatusCannotRecord, why);
  }

  const BatchRequest& request_;
};

// A save that failed turns the row into a failure, with the library's reason.
void JudgeSave(BatchItem& item) {
  if (item.save_ok) return;
  item.status = kMassStatusCannotSave;
  std::string why = item.save_error;
  if (why.rfind(": ", 0) == 0) why.erase(0, 2);
  item.error = why;
}

}  // namespace

std::unique_ptr<BatchStep> MakeTextStep(const BatchRequest& r) {
  return std::make_unique<TextStep>(r);
}
std::unique_ptr<BatchStep> MakeImageStep(const BatchRequest& r) {
  return std::make_unique<ImageStep>(r);
}
std::unique_ptr<BatchStep> MakeKey1Step(const BatchRequest& r) {
  return std::make_unique<KeyStep>(r, kLsbKey1Offset);
}
std::unique_ptr<BatchStep> MakeKey2Step(const BatchRequest& r) {
  return std::make_unique<KeyStep>(r, kLsbKey2Offset);
}
std::unique_ptr<BatchStep> MakePatchworkStep(const BatchRequest& r) {
  return std::make_unique<PatchworkStep>(r);
}
std::unique_ptr<BatchStep> MakeSealedStep(const BatchRequest& r) {
  return std::make_unique<SealedStep>(r);
}
std::unique_ptr<BatchStep> MakeRobustStep(const BatchRequest& r) {
  return std::make_unique<RobustStep>(r);
}

BatchOutcome RunBatchRequest(const BatchRequest& request, const BatchHooks& hooks) {
  BatchOutcome outcome;
  const MarkRow* row = MarkOfBatchType(request.type);
  if (!row || !row->make_step) return outcome;
  std::unique_ptr<BatchStep> step = row->make_step(request);
  BatchEngine engine(request.jobs);
  engine.KeepChecksums(request.checksums);
  engine.MarkInAnyOrder(step->AnyOrder());
  engine.Run(
      hooks.next,
      [&](BatchItem& item) {
        if (hooks.carried_in) {
          if (std::optional<uint64_t> state = hooks.carried_in(item.index)) step->Restore(*state);
        }
        if (!item.image.IsValid()) {
          Fail(item, kMassStatusCannotLoad, item.image.GetLastError());
        } else {
          step->Mark(item);
        }
        item.carried = step->Carried();
      },
      [&](BatchItem& item) {
        JudgeSave(item);
        if (item.status == kMassStatusSuccess) ++outcome.marked;
        if (request.robust_recorder && request.type == kMassRobust)
          request.robust_recorder->Saved(item, item.status == kMassStatusSuccess);
        if (hooks.on_row) hooks.on_row(item, MassRow{item.path, row->label, item.status});
      },
      hooks.while_waiting);
  outcome.closing = step->Closing(outcome.marked > 0);
  return outcome;
}

}  // namespace lorvessan
