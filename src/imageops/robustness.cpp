// The robustness engine: fixed test marks, the attacks of the attack commands, the marks' own
// readers, and the cells spread over threads.
#include "imageops/robustness.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>

#include "base/worker_pool.h"
#include "crypto/blowfish.h"
#include "crypto/xor_cipher.h"
#include "image/codecs/jpeg.h"
#include "image/ops.h"
#include "image/random.h"
#include "imageops/psnr.h"
#include "matrix/velm_dct.h"
#include "watermark/bitstring.h"
#include "watermark/dct_watermark.h"
#include "watermark/lsb.h"
#include "watermark/mark_table.h"
#include "watermark/patchwork.h"
#include "watermark/robust_mark.h"
#include "watermark/seed.h"

namespace lorvessan {

namespace {

// The fixed test marks. Changing any of these changes every report.
constexpr const char* kTestKey = "robustne";
constexpr uint32_t kPayloadSeed = 2026;
constexpr uint32_t kNoiseSeed = 1;
constexpr int32_t kPatchworkSeed = seed::kDefaultSeed;
constexpr std::string_view kDctMessage = "Lorvessan robustness test, 2026.";  // 32 bytes
constexpr std::string_view kRobustKey = "Lorvessan robustness test key";
constexpr uint64_t kRobustId = 0x4c6f727665737361;  // "Lorvessa"

// The images a run holds at once, in bytes, as a multiple of the image: a report on a large
// photograph must not need many times the memory of the photograph. Below 8, for the process
// itself and for what a step holds beyond its estimate.
constexpr double kMemoryBudget = 6.5;
// What the threads hold of their own beside the steps (stacks, FFTW's threads, allocator
// arenas), whatever the picture; it comes out of the multiple above.
constexpr double kThreadsOwnBytes = 32 << 20;
// The least budget, whatever the picture: at 1024 x 1024 the multiple alone left room for one
// cell at a time, and the report took as long on 15 cores as on one. Small beside what the
// process holds anyway; from about 4096 x 4096 the multiple is the larger.
constexpr double kLeastBudget = 128 << 20;

struct Attack {
  const char* name;
  const char* label;
  std::function<bool(Image&, MsRandom&)> run;
  // Images of the cover's size alive while it runs, the attacked one included. Scaling holds a
  // float plane of the new width by the old height beside both images.
  double copies = 2.0;
  // For a mark read against its original: brings the attacked copy back to the width x height
  // of the image it was made from, as a person holding the original would before reading.
  // Null for an attack that keeps the geometry, or whose copy a reader takes as it is.
  std::function<bool(Image&, uint32_t width, uint32_t height)> restore = nullptr;
  const char* restored_how = nullptr;  // what restore does, in words
};

// The centred rectangle that keeps `fraction` of each side, as (left, bottom, width, height).
struct Rect {
  uint32_t left, bottom, width, height;
};

Rect CentredPart(uint32_t width, uint32_t height, double fraction) {
  const uint32_t w = std::max<uint32_t>(1, uint32_t(width * fraction));
  const uint32_t h = std::max<uint32_t>(1, uint32_t(height * fraction));
  return {(width - w) / 2, (height - h) / 2, w, h};
}

bool CropCentre(Image& image, double fraction) {
  const Rect r = CentredPart(image.GetWidth(), image.GetHeight(), fraction);
  return Crop(image, r.left, r.bottom, r.width, r.height);
}

// A crop put back where it was cut from, on a black canvas of the original size.
bool UncropCentre(Image& image, uint32_t width, uint32_t height, double fraction) {
  const Rect r = CentredPart(width, height, fraction);
  return image.GetWidth() == r.width && image.GetHeight() == r.height &&
         PlaceOnCanvas(image, width, height, r.left, r.bottom);
}

bool ScaleBy(Image& image, double factor) {
  return Resample2(image, std::max<uint32_t>(1, uint32_t(image.GetWidth() * factor + 0.5)),
                   std::max<uint32_t>(1, uint32_t(image.GetHeight() * factor + 0.5)));
}

// A free rotation undone: turned back, and the middle of the twice-grown canvas cut out.
bool Unrotate(Image& image, uint32_t width, uint32_t height, float angle) {
  if (!Rotate(image, -angle) || image.GetWidth() < width || image.GetHeight() < height)
    return false;
  return Crop(image, (image.GetWidth() - width) / 2, (image.GetHeight() - height) / 2, width,
              height);
}

constexpr const char* kScaledBack = "scaled back to the original size";
constexpr const char* kPutBack = "put back in place on a black canvas of the original size";
constexpr const char* kTurnedBack = "rotated back and cut to the original size";
constexpr double kCropTenPercent = 0.9;          // of each side
constexpr double kCropHalfArea = 0.70710678118;  // of each side: half the area

// Measured: a round trip holds the compressed bytes and the decoded image beside the old one
// for a moment, about 1.3 images at the peak.
constexpr double kJpegCopies = 1.4;

// In strips on every core: libjpeg codes one picture on one thread, and a few cells at once
// leave most cores idle.
bool JpegRoundTrip(Image& image, uint8_t quality) { return JpegRoundTripInStrips(image, quality); }

const std::vector<Attack>& Attacks() {
  static const std::vector<Attack> kAttacks = {
      {"none", "no attack", [](Image&, MsRandom&) { return true; }, 1.0},
      {"gamma0.8", "gamma 0.8", [](Image& i, MsRandom&) { return Gamma(i, 0.8f); }, 1.0},
      {"gamma1.25", "gamma 1.25", [](Image& i, MsRandom&) { return Gamma(i, 1.25f); }, 1.0},
      {"noise4", "uniform noise, level 4", [](Image& i, MsRandom& r) { return Noise(i, 4, r); },
       1.0},
      {"noise16", "uniform noise, level 16", [](Image& i, MsRandom& r) { return Noise(i, 16, r); },
       1.0},
      {"noise64", "uniform noise, level 64", [](Image& i, MsRandom& r) { return Noise(i, 64, r); },
       1.0},
      {"jpeg95", "JPEG quality 95, saved and reloaded",
       [](Image& i, MsRandom&) { return JpegRoundTrip(i, 95); }, kJpegCopies},
      {"jpeg75", "JPEG quality 75, saved and reloaded",
       [](Image& i, MsRandom&) { return JpegRoundTrip(i, 75); }, kJpegCopies},
      {"jpeg50", "JPEG quality 50, saved and reloaded",
       [](Image& i, MsRandom&) { return JpegRoundTrip(i, 50); }, kJpegCopies},
      {"jpeg25", "JPEG quality 25, saved and reloaded",
       [](Image& i, MsRandom&) { return JpegRoundTrip(i, 25); }, kJpegCopies},
      {"rotate90", "rotation by 90 degrees and back",
       [](Image& i, MsRandom&) { return Rotate(i, 90.0f) && Rotate(i, -90.0f); }},
      {"rotate1", "rotation by 1 degree", [](Image& i, MsRandom&) { return Rotate(i, 1.0f); }, 2.1},
      {"thumbnail", "thumbnail 150 x 150",
       [](Image& i, MsRandom&) { return Thumbnail(i, 150, 150, MakeRgb(0, 0, 0)); }, 1.2},
      {"negative", "negative", [](Image& i, MsRandom&) { return Negative(i); }, 1.0},
      {"grayscale", "greyscale", [](Image& i, MsRandom&) { return GrayScale(i); }, 1.4},
      // The reduction the GIF and PNG exports make before saving (both formats are lossless).
      {"8bit", "GIF/PNG reduction to 8 bits per pixel",
       [](Image& i, MsRandom&) { return i.IsIndexed() || i.DecreaseBpp(8, true, nullptr, 0); },
       1.7},
      // What a photograph shared on the web meets (the "web" set below).
      {"jpeg90", "JPEG quality 90, saved and reloaded",
       [](Image& i, MsRandom&) { return JpegRoundTrip(i, 90); }, kJpegCopies},
      {"jpeg30", "JPEG quality 30, saved and reloaded",
       [](Image& i, MsRandom&) { return JpegRoundTrip(i, 30); }, kJpegCopies},
      {"jpeg20", "JPEG quality 20, saved and reloaded",
       [](Image& i, MsRandom&) { return JpegRoundTrip(i, 20); }, kJpegCopies},
      {"resize50", "resized to 50 % and back",
       [](Image& i, MsRandom&) {
         const uint32_t w = i.GetWidth(), h = i.GetHeight();
         return ScaleBy(i, 0.5) && Resample2(i, w, h);
       },
       3.3},
      {"scale0.5", "scaled to 50 %", [](Image& i, MsRandom&) { return ScaleBy(i, 0.5); }, 3.3,
       [](Image& i, uint32_t w, uint32_t h) { return Resample2(i, w, h); }, kScaledBack},
      {"scale0.8", "scaled to 80 %", [](Image& i, MsRandom&) { return ScaleBy(i, 0.8); }, 4.9,
       [](Image& i, uint32_t w, uint32_t h) { return Resample2(i, w, h); }, kScaledBack},
      {"crop10", "10 % of the width and height cut from the edges",
       [](Image& i, MsRandom&) { return CropCentre(i, kCropTenPercent); }, 2.0,
       [](Image& i, uint32_t w, uint32_t h) { return UncropCentre(i, w, h, kCropTenPercent); },
       kPutBack},
      {"crop50", "cropped to the middle half of the area",
       [](Image& i, MsRandom&) { return CropCentre(i, kCropHalfArea); }, 2.0,
       [](Image& i, uint32_t w, uint32_t h) { return UncropCentre(i, w, h, kCropHalfArea); },
       kPutBack},
      {"tilt1", "tilted by 1 degree", [](Image& i, MsRandom&) { return Rotate(i, 1.0f); }, 3.2,
       [](Image& i, uint32_t w, uint32_t h) { return Unrotate(i, w, h, 1.0f); }, kTurnedBack},
      {"tilt5", "tilted by 5 degrees", [](Image& i, MsRandom&) { return Rotate(i, 5.0f); }, 3.8,
       [](Image& i, uint32_t w, uint32_t h) { return Unrotate(i, w, h, 5.0f); }, kTurnedBack},
      {"tilt15", "tilted by 15 degrees", [](Image& i, MsRandom&) { return Rotate(i, 15.0f); }, 5.0,
       [](Image& i, uint32_t w, uint32_t h) { return Unrotate(i, w, h, 15.0f); }, kTurnedBack},
      {"turn90", "rotation by 90 degrees", [](Image& i, MsRandom&) { return RotateRight(i); }, 2.0,
       [](Image& i, uint32_t, uint32_t) { return RotateLeft(i); }, "turned back"},
      {"mirror", "mirrored left to right", [](Image& i, MsRandom&) { return Mirror(i); }},
      {"brightness", "brightness +24", [](Image& i, MsRandom&) { return Brightness(i, 24); }, 1.0},
      {"median3", "median 3 x 3", [](Image& i, MsRandom&) { return Median3x3(i); }},
      {"blur", "Gaussian blur 3 x 3", [](Image& i, MsRandom&) { return Blur3x3(i); }},
  };
  return kAttacks;
}

enum class MarkKind { kLsb1, kLsb2, kPatchwork, kDct, kRobust };

// A blind mark is read from the copy alone; the others compare it with their original and are
// given the original's geometry back first.
bool IsBlind(MarkKind kind) { return kind == MarkKind::kRobust; }

const std::map<std::string, MarkKind>& MarkKinds() {
  static const std::map<std::string, MarkKind> kKinds = {{"lsb1", MarkKind::kLsb1},
                                                         {"lsb2", MarkKind::kLsb2},
                                                         {"patchwork", MarkKind::kPatchwork},
                                                         {"dct", MarkKind::kDct},
                                                         {"robust", MarkKind::kRobust}};
  return kKinds;
}

std::span<uint8_t> Buffer(Image& image) {
  return {image.GetBits(0), size_t(image.GetEffWidth()) * image.GetHeight()};
}

std::span<const uint8_t> Buffer(const Image& image) {
  return {image.GetBits(0), size_t(image.GetEffWidth()) * image.GetHeight()};
}

uint32_t LsbOffset(MarkKind kind) {
  return kind == MarkKind::kLsb1 ? kLsbKey1Offset : kLsbKey2Offset;
}

// Key 1 carries its payload with XOR, key 2 with Blowfish, so both ciphers are in the report.
void Cipher(MarkKind kind, std::span<uint8_t> data, bool encrypt) {
  if (data.empty()) return;
  if (kind == MarkKind::kLsb1) {
    XorPayload(data, kTestKey);
    return;
  }
  CBlowfishCipher cipher(kTestKey);
  if (encrypt)
    (void)cipher.EncryptEcb(data);
  else
    (void)cipher.DecryptEcb(data);
}

// The covers the marks are made on, each made at most once and shared read-only by the marks
// and cells that use it: the image itself, its 24-bit form, its greyscale form.
struct Covers {
  const Image* image = nullptr;
  Image truecolour;  // made only for a palette image
  Image grey;        // made only for an image that is not greyscale

  const Image& TrueColour() {
    if (!image->IsIndexed()) return *image;
    if (!truecolour.IsValid()) {
      truecolour = *image;
      truecolour.IncreaseBpp(24);
    }
    return truecolour;
  }
  const Image& Grey() {
    if (image->IsGrayScale()) return *image;
    if (!grey.IsValid()) {
      grey = *image;
      GrayScale(grey);
    }
    return grey;
  }
};

// One mark made once. A full marked copy is kept only for the DCT mark, whose embedding costs
// two transforms; the others are made again from the shared cover in each cell (a copy and a
// pass over the bytes), so the resident images stay few whatever the number of marks.
struct PreparedMark {
  MarkKind kind;
  RobustnessMarkResult result;
  const Image* cover = nullptr;
  std::vector<uint8_t> lsb_bits;       // LSB: the encrypted payload, one bit a byte
  std::vector<int32_t> positions;      // patchwork: the pair positions
  Image marked;                        // DCT and robust only
  std::vector<uint8_t> payload;        // LSB: the plain payload; DCT: the message bytes
  std::vector<size_t> positions_read;  // DCT: the coefficients that carry the message
  std::vector<double> original;        // DCT: their values in the cover

  // The marked image, made into `out`.
  void MakeMarked(Image& out) const {
    switch (kind) {
      case MarkKind::kLsb1:
      case MarkKind::kLsb2:
        out = *cover;
        EmbedLsbBits(Buffer(out), lsb_bits, lsb_bits.size(), LsbOffset(kind));
        break;
      case MarkKind::kPatchwork:
        out = *cover;
        ApplyPatchwork(out.GetBits(0), positions);
        break;
      case MarkKind::kDct:
      case MarkKind::kRobust:
        out = marked;
        break;
    }
  }
};

void PrepareLsb(PreparedMark& mark) {
  const uint32_t offset = LsbOffset(mark.kind);
  const uint64_t size = uint64_t(mark.cover->GetEffWidth()) * mark.cover->GetHeight();
  const uint64_t length = LsbCapacity(size, offset) / 2 / 8 * 8;
  if (length == 0) {
    mark.result.error = "image too small for an LSB payload";
    return;
  }
  MsRandom rng;
  rng.Srand(kPayloadSeed);
  mark.payload.resize(length);
  for (uint8_t& b : mark.payload) b = uint8_t(rng.Rand() & 0xFF);
  std::vector<uint8_t> encrypted = mark.payload;
  Cipher(mark.kind, encrypted, true);
  mark.lsb_bits = PayloadToBits(encrypted);
  mark.lsb_bits.resize(8 * length);
  mark.result.payload_bits = 8 * length;
  mark.result.bits_placed = 8 * length;
  mark.result.embedded = true;
}

void PreparePatchwork(PreparedMark& mark) {
  const uint64_t size = uint64_t(mark.cover->GetEffWidth()) * mark.cover->GetHeight();
  mark.positions.resize(kPatchworkPositionCount);
  MsRandom rng;
  rng.Srand(uint32_t(kPatchworkSeed));
  if (!SelectPatchworkPositions(rng, mark.cover->GetBits(0), size, mark.positions)) {
    mark.positions.clear();
    mark.result.error = kPatchworkTooFewBytesMessage;
    return;
  }
  mark.result.embedded = true;
}

void PrepareDct(PreparedMark& mark) {
  const uint32_t eff_width = mark.cover->GetEffWidth(), height = mark.cover->GetHeight();
  mark.payload.assign(kDctMessage.begin(), kDctMessage.end());
  if (!DctMessageFits(mark.payload.size(), eff_width, height)) {
    mark.result.error = kDctTooLongMessage;
    return;
  }
  mark.marked = *mark.cover;
  const std::vector<uint8_t> bits = PayloadToBits(mark.payload);
  const int32_t n = int32_t(std::min(eff_width, height));
  uint8_t* buffer = mark.marked.GetBits(0);
  CMatrix block = BuildDctBlock(buffer, eff_width, n);
  // No other transform runs meanwhile (the DCT cells wait for this one), so both may take
  // every core.
  VelmImageRoutines dct;
  dct.SetMaxThreads(SharedPoolThreads());
  dct.DCT(&block, nullptr, 1);
  // The strongest coefficients that still hold the whole message: a fixed threshold finds
  // none at all in many photographs, and a mark with bits missing says nothing about attacks.
  const int32_t threshold = LargestDctThreshold(block, bits.size());
  mark.result.payload_bits = bits.size();
  if (threshold < 0) {
    mark.marked = Image();
    mark.result.error = kRobustnessCapacityTooLow;
    return;
  }
  // The coefficients a reading compares, taken from the cover. Cells read them from the attacked
  // copies the same way, row by row, instead of transforming the whole square again: one
  // transform's block is n x n doubles, over two and a half times a 24-bit image.
  for (const DctCoefficient& c : EligibleDctCoefficients(block, threshold, bits.size()))
    mark.positions_read.push_back(c.at);
  mark.original = DctCoefficientsAt(mark.cover->GetBits(0), eff_width, n, mark.positions_read);
  mark.result.threshold = threshold;
  mark.result.bits_placed = EmbedDctBits(block, bits, threshold);
  dct.DCT(&block, nullptr, -1);
  WriteDctBlock(block, buffer, eff_width);
  mark.result.embedded = true;
}

// The blind mark as the embed command makes it, at its default strength; the copy is kept, as
// finding the strength that meets the target PSNR takes several passes over the picture.
void PrepareRobust(PreparedMark& mark) {
  mark.marked = *mark.cover;
  const RobustEmbedResult made =
      EmbedRobustMark(mark.marked, kRobustKey, kRobustId, kRobustDefaultPsnr);
  mark.result.payload_bits = 64;
  if (!made.ok) {
    mark.marked = Image();
    mark.result.error = made.message;
    return;
  }
  mark.result.bits_placed = 64;
  mark.result.embedded = true;
}

void Prepare(PreparedMark& mark) {
  switch (mark.kind) {
    case MarkKind::kLsb1:
    case MarkKind::kLsb2:
      PrepareLsb(mark);
      break;
    case MarkKind::kPatchwork:
      PreparePatchwork(mark);
      break;
    case MarkKind::kDct:
      PrepareDct(mark);
      break;
    case MarkKind::kRobust:
      PrepareRobust(mark);
      break;
  }
  if (!mark.result.embedded) return;
  Image marked;
  mark.MakeMarked(marked);
  mark.result.psnr = PsnrOfImages(marked, *mark.cover);
}

bool SameSize(const Image& a, const Image& b) {
  return a.GetEffWidth() == b.GetEffWidth() && a.GetHeight() == b.GetHeight();
}

uint64_t CountBitErrors(std::span<const uint8_t> expected, std::span<const uint8_t> got) {
  uint64_t errors = 0;
  for (size_t i = 0; i < expected.size(); ++i)
    // Bytes the reader could not deliver count as wrong in every bit.
    errors += i < got.size() ? uint64_t(std::popcount(unsigned(expected[i] ^ got[i]))) : 8;
  return errors;
}

void ReadLsb(const PreparedMark& mark, const Image& attacked, RobustnessCell& cell) {
  std::vector<uint8_t> data = PackBits(ExtractLsbBits(Buffer(attacked), LsbOffset(mark.kind)));
  Cipher(mark.kind, data, false);
  cell.readable = true;
  cell.bits = 8 * mark.payload.size();
  cell.bit_errors = CountBitErrors(mark.payload, data);
}

void ReadPatchwork(const PreparedMark& mark, const Image& attacked, RobustnessCell& cell) {
  const Image& cover = *mark.cover;
  if (!SameSize(attacked, cover)) return;
  const int32_t original = SumPatchworkPairs(cover.GetBits(0), mark.positions);
  const int32_t current = SumPatchworkPairs(attacked.GetBits(0), mark.positions);
  cell.readable = true;
  cell.rise = current - original;
  // By text: each library may hold its own copy of the verdict literal.
  cell.detected = std::string_view(PatchworkVerdict(current, original)) == kPatchworkMarkedVerdict;
}

void ReadDct(const PreparedMark& mark, const Image& attacked, RobustnessCell& cell) {
  if (!SameSize(attacked, *mark.cover)) return;
  const uint32_t eff_width = mark.cover->GetEffWidth(), height = mark.cover->GetHeight();
  const int32_t n = int32_t(std::min(eff_width, height));
  const std::vector<double> marked =
      DctCoefficientsAt(attacked.GetBits(0), eff_width, n, mark.positions_read);
  // As the reader does: 1 where the coefficient rose, 0 where it fell or stayed.
  std::vector<uint8_t> slots(8 * mark.payload.size(), 0);
  for (size_t k = 0; k < marked.size() && k < slots.size(); ++k)
    slots[k] = marked[k] > mark.original[k] ? 1 : 0;
  const std::string text = DctSlotsToText(slots);
  cell.readable = true;
  cell.bits = 8 * mark.payload.size();
  cell.bit_errors = CountBitErrors(
      mark.payload,
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

// Blind: any size and turn of the copy is read as it comes.
void ReadRobust(const Image& attacked, RobustnessCell& cell) {
  const RobustReadResult read = ReadRobustMark(attacked, kRobustKey);
  if (!read.ok) return;  // refused, as a picture too small now
  cell.readable = true;
  cell.found = read.found;
  cell.score = read.score;
  cell.bits = 64;
  // Without a mark found no bit of the identifier is known.
  cell.bit_errors = read.found ? uint64_t(std::popcount(read.id ^ kRobustId)) : 64;
}

// A person reads an attacked copy in the colour type its mark was made in: True Color brings
// a reduced palette image back to 24 bits, GrayScale turns a coloured grey image grey again.
void BringToCoverType(const Image& cover, Image& attacked) {
  if (cover.IsGrayScale()) {
    if (!attacked.IsGrayScale()) GrayScale(attacked);
  } else if (!cover.IsIndexed() && attacked.IsIndexed()) {
    attacked.IncreaseBpp(24);
  }
}

RobustnessCell RunCell(const PreparedMark& mark, const Attack& attack,
                       const std::function<bool()>& stop) {
  RobustnessCell cell;
  if (!mark.result.embedded || stop()) return cell;
  Image attacked;
  mark.MakeMarked(attacked);
  // Every cell seeds its own generator, so noise is the same on one thread or many.
  MsRandom rng;
  rng.Srand(kNoiseSeed);
  attack.run(attacked, rng);
  if (attack.restore && !IsBlind(mark.kind)) {
    attack.restore(attacked, mark.cover->GetWidth(), mark.cover->GetHeight());
    cell.restored = true;
  }
  if (stop()) return cell;
  BringToCoverType(*mark.cover, attacked);
  if (SameSize(attacked, *mark.cover)) cell.psnr = PsnrOfImages(attacked, *mark.cover);
  if (stop()) return cell;
  switch (mark.kind) {
    case MarkKind::kLsb1:
    case MarkKind::kLsb2:
      ReadLsb(mark, attacked, cell);
      break;
    case MarkKind::kPatchwork:
      ReadPatchwork(mark, attacked, cell);
      break;
    case MarkKind::kDct:
      ReadDct(mark, attacked, cell);
      break;
    case MarkKind::kRobust:
      ReadRobust(attacked, cell);
      break;
  }
  if (cell.bits) cell.ber = double(cell.bit_errors) / double(cell.bits);
  return cell;
}

double Bytes(const Image& image) { return double(image.GetEffWidth()) * image.GetHeight(); }

// Bytes a cell holds at its peak: the attacked copy and what the attack makes beside it.
double CellCost(const PreparedMark& mark, const Attack& attack) {
  return Bytes(*mark.cover) * attack.copies;
}

// Bytes preparing a mark holds at its peak, as measured from 2048 x 2048 to 8192 x 8192: a
// marked copy to take the PSNR, and for the DCT mark the transform's n x n doubles, for the
// robust mark the copy it keeps and its planes of floats.
double PreparationCost(const PreparedMark& mark) {
  const Image& cover = *mark.cover;
  const double pixels = double(cover.GetWidth()) * cover.GetHeight();
  switch (mark.kind) {
    case MarkKind::kDct: {
      const double n = std::min<double>(cover.GetEffWidth(), cover.GetHeight());
      return 8.0 * n * n + 3.2 * Bytes(cover);
    }
    case MarkKind::kRobust:
      return Bytes(cover) + 7.0 * pixels;
    default:
      return 1.05 * Bytes(cover);
  }
}

// How long a cell takes, in passes over its cover, only to start the long ones first; measured
// at 8192 x 8192. The reduction to 256 colours is one serial pass that costs many.
double CellWork(const PreparedMark& mark, const std::string& attack) {
  static const std::map<std::string, double> kAttackWork = {
      {"8bit", 24},    {"jpeg95", 3},   {"jpeg90", 3},   {"jpeg75", 3},   {"jpeg50", 3},
      {"jpeg30", 3},   {"jpeg25", 3},   {"jpeg20", 3},   {"rotate90", 3}, {"rotate1", 3},
      {"tilt1", 4},    {"tilt5", 4},    {"tilt15", 4},   {"turn90", 2},   {"grayscale", 2},
      {"resize50", 3}, {"scale0.5", 3}, {"scale0.8", 3}, {"median3", 3},  {"blur", 2}};
  const auto found = kAttackWork.find(attack);
  double work = found == kAttackWork.end() ? 1.0 : found->second;
  if (mark.kind == MarkKind::kDct || mark.kind == MarkKind::kRobust) work += 2;  // the reading
  return work * Bytes(*mark.cover);
}

// Hands out the steps of a run (preparing each mark, then its cells) so that what they hold at
// once stays within a budget of bytes. A cell waits for its mark; of the steps that may start,
// the longest that fits goes first. The long steps (preparing a mark, a cell that takes many
// times a short one) keep their place: when one does not fit but would once the short steps
// now running are done, no further step starts before it, or short cells would take the room
// it waits for again and again and leave it to the end. A step too large for the whole budget
// runs alone. Which thread takes which step changes nothing in the figures.
class StepScheduler {
 public:
  static constexpr size_t kNoMark = size_t(-1);
  struct Step {
    double cost = 0;  // bytes held while it runs
    double work = 0;  // for the order only
    bool preparation = false;
    size_t needs = kNoMark;  // the step that prepares this cell's mark
  };

  StepScheduler(std::vector<Step> steps, double budget)
      : steps_(std::move(steps)),
        done_(steps_.size(), false),
        long_(steps_.size(), false),
        available_(budget) {
    double longest_cell = 0;
    for (const Step& step : steps_)
      if (!step.preparation) longest_cell = std::max(longest_cell, step.work);
    for (size_t i = 0; i < steps_.size(); ++i)
      long_[i] = steps_[i].preparation || steps_[i].work >= longest_cell / 2;
    order_.resize(steps_.size());
    for (size_t i = 0; i < order_.size(); ++i) order_[i] = i;
    std::stable_sort(order_.begin(), order_.end(), [this](size_t a, size_t b) {
      const Step &x = steps_[a], &y = steps_[b];
      if (x.preparation != y.preparation) return x.preparation;
      return x.work != y.work ? x.work > y.work : x.cost > y.cost;
    });
  }

  /// Waits for a step that may start and returns its index.
  size_t Take() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      for (auto it = order_.begin(); it != order_.end(); ++it) {
        const size_t index = *it;
        const Step& step = steps_[index];
        if (step.needs != kNoMark && !done_[step.needs]) continue;
        if (step.cost <= available_ || running_ == 0) {
          order_.erase(it);
          available_ -= step.cost;
          ++running_;
          if (!long_[index]) held_by_short_ += step.cost;
          return index;
        }
        if (long_[index] && step.cost <= available_ + held_by_short_) break;
      }
      freed_.wait(lock);
    }
  }

  /// kept: bytes the step leaves held after it (a prepared mark's own copy).
  void Done(size_t index, double kept) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      const Step& step = steps_[index];
      available_ += step.cost - kept;
      done_[index] = true;
      --running_;
      if (!long_[index]) held_by_short_ -= step.cost;
    }
    freed_.notify_all();
  }

 private:
  std::vector<Step> steps_;
  std::vector<bool> done_;
  std::vector<bool> long_;
  std::vector<size_t> order_;  // steps not yet taken, in the order they are offered
  double available_;
  double held_by_short_ = 0;  // what the running short steps hold
  size_t running_ = 0;
  std::mutex mutex_;
  std::condition_variable freed_;
};

// The cover each mark is made on, chosen before any is prepared so that the covers are made
// once, on this thread, and then only read.
const Image* CoverFor(MarkKind kind, Covers& covers) {
  const Image& image = *covers.image;
  switch (kind) {
    // Like the embed command: a palette image is raised to 24 bits first.
    case MarkKind::kLsb1:
    case MarkKind::kLsb2:
      return &covers.TrueColour();
    // The mark lives in grey values, so a colour image is marked in a greyscale copy.
    case MarkKind::kDct:
      return &covers.Grey();
    case MarkKind::kPatchwork:
    case MarkKind::kRobust:
      return image.IsIndexed() && !image.IsGrayScale() ? &covers.TrueColour() : &image;
  }
  return &image;
}

bool Resolve(const std::vector<std::string>& wanted, const std::vector<std::string>& known,
             const char* what, std::vector<std::string>& out, std::string& error) {
  out.clear();
  for (const std::string& name : wanted) {
    if (std::find(known.begin(), known.end(), name) == known.end()) {
      error = std::string("unknown ") + what + " \"" + name + "\"";
      return false;
    }
    if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(name);
  }
  return true;
}

bool ResolveMarks(const std::vector<std::string>& wanted, std::vector<std::string>& out,
                  std::string& error) {
  return Resolve(wanted.empty() ? RobustnessMarkNames() : wanted, RobustnessMarkNames(), "mark",
                 out, error);
}

// The set names stand for their attacks, in the set's order.
bool ResolveAttacks(const std::vector<std::string>& wanted, std::vector<std::string>& out,
                    std::string& error) {
  std::vector<std::string> names;
  for (const std::string& name : wanted.empty() ? RobustnessAttackNames() : wanted) {
    const std::vector<std::string>* set = name == kRobustnessWebSet   ? &RobustnessWebAttackNames()
                                          : name == kRobustnessAllSet ? &RobustnessAllAttackNames()
                                                                      : nullptr;
    if (set)
      names.insert(names.end(), set->begin(), set->end());
    else
      names.push_back(name);
  }
  return Resolve(names, RobustnessAllAttackNames(), "attack", out, error);
}

const Attack& FindAttack(const std::string& name) {
  const auto& attacks = Attacks();
  return *std::find_if(attacks.begin(), attacks.end(),
                       [&](const Attack& a) { return name == a.name; });
}

}  // namespace

const std::vector<std::string>& RobustnessMarkNames() {
  // The marks of the mark table that the report has a reader for, in the table's order.
  static const std::vector<std::string> kNames = [] {
    std::vector<std::string> names;
    for (const MarkRow& row : MarkRows())
      if (row.report) names.push_back(row.report);
    return names;
  }();
  return kNames;
}

const std::vector<std::string>& RobustnessAttackNames() {
  static const std::vector<std::string> kNames = {
      "none",   "gamma0.8", "gamma1.25", "noise4",  "noise16",   "noise64",  "jpeg95",    "jpeg75",
      "jpeg50", "jpeg25",   "rotate90",  "rotate1", "thumbnail", "negative", "grayscale", "8bit"};
  return kNames;
}

const std::vector<std::string>& RobustnessWebAttackNames() {
  static const std::vector<std::string> kNames = {
      "jpeg90",   "jpeg75",    "jpeg50",  "jpeg30",     "jpeg20",    "resize50", "scale0.5",
      "scale0.8", "crop10",    "crop50",  "tilt1",      "tilt5",     "tilt15",   "turn90",
      "mirror",   "grayscale", "noise16", "brightness", "gamma1.25", "median3",  "blur"};
  return kNames;
}

const std::vector<std::string>& RobustnessAllAttackNames() {
  static const std::vector<std::string> kNames = [] {
    std::vector<std::string> names;
    for (const Attack& a : Attacks()) names.push_back(a.name);
    return names;
  }();
  return kNames;
}

std::string RobustnessAttackLabel(const std::string& name) {
  for (const Attack& a : Attacks())
    if (name == a.name) return a.label;
  return name;
}

std::string RobustnessAttackRestore(const std::string& name) {
  for (const Attack& a : Attacks())
    if (name == a.name && a.restored_how) return a.restored_how;
  return {};
}

bool ValidRobustnessNames(const RobustnessOptions& options, std::string& error) {
  std::vector<std::string> marks, attacks;
  return ResolveMarks(options.marks, marks, error) &&
         ResolveAttacks(options.attacks, attacks, error);
}

size_t RobustnessStepCount(const RobustnessOptions& options) {
  std::vector<std::string> marks;
  std::string error;
  if (!ResolveMarks(options.marks, marks, error)) return 0;
  const size_t cells = RobustnessCellCount(options);
  return cells == 0 ? 0 : marks.size() + cells;
}

size_t RobustnessCellCount(const RobustnessOptions& options) {
  std::vector<std::string> marks, attacks;
  std::string error;
  if (!ResolveMarks(options.marks, marks, error) ||
      !ResolveAttacks(options.attacks, attacks, error))
    return 0;
  return marks.size() * attacks.size();
}

namespace {

// One run of the report. Its steps: Plan names the marks and gives each its cover, Schedule
// lists every mark's preparation and cell with the memory it holds, Work runs them on the
// shared pool as the memory allows and tells the progress on the calling thread, and Collect
// hands over the marks' results.
class ReportRun {
 public:
  ReportRun(const Image& image, const RobustnessOptions& options, RobustnessReport& report)
      : image_(image), options_(options), report_(report) {
    covers_.image = &image;
  }

  void Plan(const std::vector<std::string>& mark_names) {
    for (const std::string& name : mark_names) {
      PreparedMark& mark = marks_.emplace_back();
      mark.kind = MarkKinds().at(name);
      mark.result.name = name;
      mark.result.reading = mark.kind == MarkKind::kPatchwork ? MarkReading::kRise
                            : mark.kind == MarkKind::kRobust  ? MarkReading::kIdentifier
                                                              : MarkReading::kBitErrors;
    }
    for (PreparedMark& mark : marks_) mark.cover = CoverFor(mark.kind, covers_);
  }

  // The steps: each mark's preparation, then its cells, mark by mark.
  std::unique_ptr<StepScheduler> Schedule() {
    const size_t columns = report_.attacks.size();
    report_.cells.resize(marks_.size() * columns);
    std::vector<StepScheduler::Step> steps(marks_.size() + report_.cells.size());
    for (size_t m = 0; m < marks_.size(); ++m) {
      steps[m].preparation = true;
      steps[m].cost = PreparationCost(marks_[m]);
      steps[m].work = steps[m].cost;
    }
    for (size_t i = 0; i < report_.cells.size(); ++i) {
      const PreparedMark& mark = marks_[i / columns];
      StepScheduler::Step& step = steps[marks_.size() + i];
      step.cost = CellCost(mark, FindAttack(report_.attacks[i % columns]));
      step.work = CellWork(mark, report_.attacks[i % columns]);
      step.needs = i / columns;
    }
    // The image and its covers are held throughout.
    double resident = Bytes(image_);
    for (const Image* held : {&covers_.truecolour, &covers_.grey})
      if (held->IsValid()) resident += Bytes(*held);
    return std::make_unique<StepScheduler>(
        std::move(steps),
        std::max(kMemoryBudget * Bytes(image_) - kThreadsOwnBytes, kLeastBudget) - resident);
  }

  void Work(StepScheduler& scheduler) {
    ParallelFor(
        marks_.size() + report_.cells.size(), options_.jobs, [&](size_t) { RunStep(scheduler); },
        [this] { TellOne(); });
  }

  /// False, with the report emptied, when the run was cancelled.
  bool Collect(std::string& error) {
    if (Stop()) {
      report_ = RobustnessReport{};
      error = kRobustnessCancelled;
      return false;
    }
    for (PreparedMark& mark : marks_) report_.marks.push_back(std::move(mark.result));
    return true;
  }

 private:
  // Once asked and said yes, the answer stays: every later step returns at once.
  bool Stop() {
    if (!stopped_ && options_.cancelled && options_.cancelled()) stopped_ = true;
    return bool(stopped_);
  }

  // Takes the next step the memory allows and runs it, on any thread.
  void RunStep(StepScheduler& scheduler) {
    const size_t step = scheduler.Take();
    const bool preparation = step < marks_.size();
    double kept = 0;
    // Given back even when the step throws, or the steps still waiting would wait forever.
    struct Release {
      StepScheduler& scheduler;
      size_t step;
      double& kept;
      ~Release() { scheduler.Done(step, kept); }
    } release{scheduler, step, kept};
    if (preparation) {
      PreparedMark& mark = marks_[step];
      if (!Stop()) Prepare(mark);
      if (mark.marked.IsValid()) kept = Bytes(mark.marked);
    } else {
      const size_t i = step - marks_.size();
      const size_t columns = report_.attacks.size();
      report_.cells[i] = RunCell(marks_[i / columns], FindAttack(report_.attacks[i % columns]),
                                 [this] { return Stop(); });
    }
    std::lock_guard<std::mutex> lock(finished_mutex_);
    finished_kinds_.push_back(preparation);
  }

  // Progress is told on the calling thread, one call per finished step, of the kind that
  // finished.
  void TellOne() {
    bool preparation = false;
    {
      std::lock_guard<std::mutex> lock(finished_mutex_);
      // A step that threw told nothing; the run throws once all are done.
      if (told_ >= finished_kinds_.size()) return;
      preparation = finished_kinds_[told_++];
    }
    const std::function<void()>& tell = preparation ? options_.on_mark : options_.on_cell;
    if (tell) tell();
  }

  const Image& image_;
  const RobustnessOptions& options_;
  RobustnessReport& report_;
  Covers covers_;
  std::vector<PreparedMark> marks_;
  std::atomic<bool> stopped_{false};
  std::mutex finished_mutex_;
  std::vector<bool> finished_kinds_;  // true: a mark prepared
  size_t told_ = 0;
};

}  // namespace

bool RunRobustness(const Image& image, const RobustnessOptions& options, RobustnessReport& report,
                   std::string& error) {
  report = RobustnessReport{};
  if (!image.IsValid()) {
    error = "the image is empty";
    return false;
  }
  std::vector<std::string> mark_names;
  if (!ResolveMarks(options.marks, mark_names, error) ||
      !ResolveAttacks(options.attacks, report.attacks, error))
    return false;
  report.width = image.GetWidth();
  report.height = image.GetHeight();
  report.bpp = image.GetBpp();
  ReportRun run(image, options, report);
  run.Plan(mark_names);
  const std::unique_ptr<StepScheduler> scheduler = run.Schedule();
  run.Work(*scheduler);
  return run.Collect(error);
}

}  // namespace lorvessan
