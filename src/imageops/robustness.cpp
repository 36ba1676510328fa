// The robustness engine: fixed test marks, the attacks of the attack commands, the marks' own
// readers, and the cells spread over threads.
#include "imageops/robustness.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <map>
#include <span>
#include <string_view>

#include "base/worker_pool.h"
#include "crypto/blowfish.h"
#include "crypto/xor_cipher.h"
#include "image/ops.h"
#include "image/random.h"
#include "imageops/psnr.h"
#include "matrix/velm_dct.h"
#include "watermark/bitstring.h"
#include "watermark/dct_watermark.h"
#include "watermark/lsb.h"
#include "watermark/patchwork.h"
#include "watermark/seed.h"

namespace lorvessan {

namespace {

// The fixed test marks. Changing any of these changes every report.
constexpr const char* kTestKey = "robustne";
constexpr uint32_t kPayloadSeed = 2026;
constexpr uint32_t kNoiseSeed = 1;
constexpr int32_t kPatchworkSeed = seed::kDefaultSeed;
constexpr std::string_view kDctMessage = "Lorvessan robustness test, 2026.";  // 32 bytes

struct Attack {
  const char* name;
  const char* label;
  std::function<bool(Image&, MsRandom&)> run;
};

bool JpegRoundTrip(Image& image, uint8_t quality) {
  image.SetJpegQuality(quality);
  std::vector<uint8_t> bytes;
  if (!image.Encode(bytes, kFormatJpg)) return false;
  return image.Decode(bytes.data(), bytes.size(), kFormatJpg);
}

const std::vector<Attack>& Attacks() {
  static const std::vector<Attack> kAttacks = {
      {"none", "no attack", [](Image&, MsRandom&) { return true; }},
      {"gamma0.8", "gamma 0.8", [](Image& i, MsRandom&) { return Gamma(i, 0.8f); }},
      {"gamma1.25", "gamma 1.25", [](Image& i, MsRandom&) { return Gamma(i, 1.25f); }},
      {"noise4", "uniform noise, level 4", [](Image& i, MsRandom& r) { return Noise(i, 4, r); }},
      {"noise16", "uniform noise, level 16", [](Image& i, MsRandom& r) { return Noise(i, 16, r); }},
      {"noise64", "uniform noise, level 64", [](Image& i, MsRandom& r) { return Noise(i, 64, r); }},
      {"jpeg95", "JPEG quality 95, saved and reloaded", [](Image& i, MsRandom&) { return JpegRoundTrip(i, 95); }},
      {"jpeg75", "JPEG quality 75, saved and reloaded", [](Image& i, MsRandom&) { return JpegRoundTrip(i, 75); }},
      {"jpeg50", "JPEG quality 50, saved and reloaded", [](Image& i, MsRandom&) { return JpegRoundTrip(i, 50); }},
      {"jpeg25", "JPEG quality 25, saved and reloaded", [](Image& i, MsRandom&) { return JpegRoundTrip(i, 25); }},
      {"rotate90", "rotation by 90 degrees and back",
       [](Image& i, MsRandom&) { return Rotate(i, 90.0f) && Rotate(i, -90.0f); }},
      {"rotate1", "rotation by 1 degree", [](Image& i, MsRandom&) { return Rotate(i, 1.0f); }},
      {"thumbnail", "thumbnail 150 x 150",
       [](Image& i, MsRandom&) { return Thumbnail(i, 150, 150, MakeRgb(0, 0, 0)); }},
      {"negative", "negative", [](Image& i, MsRandom&) { return Negative(i); }},
      {"grayscale", "greyscale", [](Image& i, MsRandom&) { return GrayScale(i); }},
      // The reduction the GIF and PNG exports make before saving (both formats are lossless).
      {"8bit", "GIF/PNG reduction to 8 bits per pixel",
       [](Image& i, MsRandom&) { return i.IsIndexed() || i.DecreaseBpp(8, true, nullptr, 0); }},
  };
  return kAttacks;
}

enum class MarkKind { kLsb1, kLsb2, kPatchwork, kDct };

const std::map<std::string, MarkKind>& MarkKinds() {
  static const std::map<std::string, MarkKind> kKinds = {
      {"lsb1", MarkKind::kLsb1}, {"lsb2", MarkKind::kLsb2},
      {"patchwork", MarkKind::kPatchwork}, {"dct", MarkKind::kDct}};
  return kKinds;
}

// One mark made once: the cover it was made on, the marked image and what its reader needs.
struct PreparedMark {
  MarkKind kind;
  RobustnessMarkResult result;
  Image cover;
  Image marked;
  std::vector<uint8_t> payload;  // LSB: the plain payload; DCT: the message bytes
};

std::span<uint8_t> Buffer(Image& image) {
  return {image.GetBits(0), size_t(image.GetEffWidth()) * image.GetHeight()};
}

std::span<const uint8_t> Buffer(const Image& image) {
  return {image.GetBits(0), size_t(image.GetEffWidth()) * image.GetHeight()};
}

uint32_t LsbOffset(MarkKind kind) { return kind == MarkKind::kLsb1 ? kLsbKey1Offset : kLsbKey2Offset; }

// Key 1 carries its payload with XOR, key 2 with Blowfish, so both ciphers are in the report.
void Cipher(MarkKind kind, std::span<uint8_t> data, bool encrypt) {
  if (data.empty()) return;
  if (kind == MarkKind::kLsb1) {
    XorPayload(data, kTestKey);
    return;
  }
  CBlowfishCipher cipher(kTestKey);
  if (encrypt)
    cipher.EncryptEcb(data);
  else
    cipher.DecryptEcb(data);
}

void PrepareLsb(PreparedMark& mark) {
  // Like the embed command: a palette image is raised to 24 bits first.
  if (mark.cover.IsIndexed()) mark.cover.IncreaseBpp(24);
  const uint32_t offset = LsbOffset(mark.kind);
  const uint64_t size = uint64_t(mark.cover.GetEffWidth()) * mark.cover.GetHeight();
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
  mark.marked = mark.cover;
  EmbedLsbBits(Buffer(mark.marked), PayloadToBits(encrypted), 8 * length, offset);
  mark.result.payload_bits = 8 * length;
  mark.result.bits_placed = 8 * length;
  mark.result.embedded = true;
}

void PreparePatchwork(PreparedMark& mark) {
  if (mark.cover.IsIndexed() && !mark.cover.IsGrayScale()) mark.cover.IncreaseBpp(24);
  const uint64_t size = uint64_t(mark.cover.GetEffWidth()) * mark.cover.GetHeight();
  std::vector<int32_t> positions(kPatchworkPositionCount);
  MsRandom rng;
  rng.Srand(uint32_t(kPatchworkSeed));
  if (!SelectPatchworkPositions(rng, mark.cover.GetBits(0), size, positions)) {
    mark.result.error = kPatchworkTooFewBytesMessage;
    return;
  }
  mark.marked = mark.cover;
  ApplyPatchwork(mark.marked.GetBits(0), positions);
  mark.result.embedded = true;
}

void PrepareDct(PreparedMark& mark) {
  // The mark lives in grey values, so a colour image is marked in a greyscale copy.
  if (!mark.cover.IsGrayScale()) GrayScale(mark.cover);
  const uint32_t eff_width = mark.cover.GetEffWidth(), height = mark.cover.GetHeight();
  mark.payload.assign(kDctMessage.begin(), kDctMessage.end());
  if (!DctMessageFits(mark.payload.size(), eff_width, height)) {
    mark.result.error = kDctTooLongMessage;
    return;
  }
  mark.marked = mark.cover;
  const std::vector<uint8_t> bits = PayloadToBits(mark.payload);
  const int32_t n = int32_t(std::min(eff_width, height));
  uint8_t* buffer = mark.marked.GetBits(0);
  CMatrix block = BuildDctBlock(buffer, eff_width, n);
  VelmImageRoutines dct;
  dct.DCT(&block, nullptr, 1);
  // The strongest coefficients that still hold the whole message: a fixed threshold finds
  // none at all in many photographs, and a mark with bits missing says nothing about attacks.
  const int32_t threshold = LargestDctThreshold(block, bits.size());
  mark.result.payload_bits = bits.size();
  if (threshold < 0) {
    mark.result.error = kRobustnessCapacityTooLow;
    return;
  }
  mark.result.threshold = threshold;
  mark.result.bits_placed = EmbedDctBits(block, bits, threshold);
  dct.DCT(&block, nullptr, -1);
  WriteDctBlock(block, buffer, eff_width);
  mark.result.embedded = true;
}

void Prepare(PreparedMark& mark) {
  switch (mark.kind) {
    case MarkKind::kLsb1:
    case MarkKind::kLsb2: PrepareLsb(mark); break;
    case MarkKind::kPatchwork: PreparePatchwork(mark); break;
    case MarkKind::kDct: PrepareDct(mark); break;
  }
  if (mark.result.embedded) mark.result.psnr = PsnrOfImages(mark.marked, mark.cover);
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
  if (!SameSize(attacked, mark.cover)) return;
  std::vector<int32_t> positions(kPatchworkPositionCount);
  MsRandom rng;
  rng.Srand(uint32_t(kPatchworkSeed));
  const uint64_t size = uint64_t(mark.cover.GetEffWidth()) * mark.cover.GetHeight();
  if (!SelectPatchworkPositions(rng, mark.cover.GetBits(0), size, positions)) return;
  const int32_t original = SumPatchworkPairs(mark.cover.GetBits(0), positions);
  const int32_t current = SumPatchworkPairs(attacked.GetBits(0), positions);
  cell.readable = true;
  cell.rise = current - original;
  // By text: each library may hold its own copy of the verdict literal.
  cell.detected = std::string_view(PatchworkVerdict(current, original)) == kPatchworkMarkedVerdict;
}

void ReadDct(const PreparedMark& mark, const Image& attacked, RobustnessCell& cell) {
  const int32_t threshold = mark.result.threshold;
  if (!SameSize(attacked, mark.cover)) return;
  const uint32_t eff_width = mark.cover.GetEffWidth(), height = mark.cover.GetHeight();
  const int32_t n = int32_t(std::min(eff_width, height));
  CMatrix marked = BuildDctBlock(attacked.GetBits(0), eff_width, n);
  VelmImageRoutines marked_dct;
  marked_dct.DCT(&marked, nullptr, 1);
  CMatrix unmarked = BuildDctBlock(mark.cover.GetBits(0), eff_width, n);
  VelmImageRoutines unmarked_dct;
  unmarked_dct.DCT(&unmarked, nullptr, 1);
  const std::string text =
      DctSlotsToText(ReadDctSlots(marked, unmarked, threshold, DctSlotCount(eff_width, height)));
  cell.readable = true;
  cell.bits = 8 * mark.payload.size();
  cell.bit_errors = CountBitErrors(
      mark.payload, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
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

RobustnessCell RunCell(const PreparedMark& mark, const Attack& attack, const std::function<bool()>& stop) {
  RobustnessCell cell;
  if (!mark.result.embedded || stop()) return cell;
  Image attacked = mark.marked;
  // Every cell seeds its own generator, so noise is the same on one thread or many.
  MsRandom rng;
  rng.Srand(kNoiseSeed);
  attack.run(attacked, rng);
  if (stop()) return cell;
  BringToCoverType(mark.cover, attacked);
  if (SameSize(attacked, mark.cover)) cell.psnr = PsnrOfImages(attacked, mark.cover);
  if (stop()) return cell;
  switch (mark.kind) {
    case MarkKind::kLsb1:
    case MarkKind::kLsb2: ReadLsb(mark, attacked, cell); break;
    case MarkKind::kPatchwork: ReadPatchwork(mark, attacked, cell); break;
    case MarkKind::kDct: ReadDct(mark, attacked, cell); break;
  }
  if (cell.bits) cell.ber = double(cell.bit_errors) / double(cell.bits);
  return cell;
}

bool Resolve(const std::vector<std::string>& wanted, const std::vector<std::string>& known,
             const char* what, std::vector<std::string>& out, std::string& error) {
  out.clear();
  for (const std::string& name : wanted.empty() ? known : wanted) {
    if (std::find(known.begin(), known.end(), name) == known.end()) {
      error = std::string("unknown ") + what + " \"" + name + "\"";
      return false;
    }
    if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(name);
  }
  return true;
}

const Attack& FindAttack(const std::string& name) {
  const auto& attacks = Attacks();
  return *std::find_if(attacks.begin(), attacks.end(), [&](const Attack& a) { return name == a.name; });
}

}  // namespace

const std::vector<std::string>& RobustnessMarkNames() {
  static const std::vector<std::string> kNames = {"lsb1", "lsb2", "patchwork", "dct"};
  return kNames;
}

const std::vector<std::string>& RobustnessAttackNames() {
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

bool ValidRobustnessNames(const RobustnessOptions& options, std::string& error) {
  std::vector<std::string> marks, attacks;
  return Resolve(options.marks, RobustnessMarkNames(), "mark", marks, error) &&
         Resolve(options.attacks, RobustnessAttackNames(), "attack", attacks, error);
}

size_t RobustnessStepCount(const RobustnessOptions& options) {
  std::vector<std::string> marks;
  std::string error;
  if (!Resolve(options.marks, RobustnessMarkNames(), "mark", marks, error)) return 0;
  const size_t cells = RobustnessCellCount(options);
  return cells == 0 ? 0 : marks.size() + cells;
}

size_t RobustnessCellCount(const RobustnessOptions& options) {
  std::vector<std::string> marks, attacks;
  std::string error;
  if (!Resolve(options.marks, RobustnessMarkNames(), "mark", marks, error) ||
      !Resolve(options.attacks, RobustnessAttackNames(), "attack", attacks, error))
    return 0;
  return marks.size() * attacks.size();
}

bool RunRobustness(const Image& image, const RobustnessOptions& options, RobustnessReport& report,
                   std::string& error) {
  report = RobustnessReport{};
  if (!image.IsValid()) {
    error = "the image is empty";
    return false;
  }
  std::vector<std::string> mark_names;
  if (!Resolve(options.marks, RobustnessMarkNames(), "mark", mark_names, error) ||
      !Resolve(options.attacks, RobustnessAttackNames(), "attack", report.attacks, error))
    return false;
  report.width = image.GetWidth();
  report.height = image.GetHeight();
  report.bpp = image.GetBpp();

  std::vector<PreparedMark> marks;
  for (const std::string& name : mark_names) {
    PreparedMark& mark = marks.emplace_back();
    mark.kind = MarkKinds().at(name);
    mark.result.name = name;
    mark.result.reading = mark.kind == MarkKind::kPatchwork ? MarkReading::kRise : MarkReading::kBitErrors;
    mark.cover = image;
  }
  // Once asked and said yes, the answer stays: every later step returns at once.
  std::atomic<bool> stopped{false};
  auto stop = [&options, &stopped] {
    if (!stopped && options.cancelled && options.cancelled()) stopped = true;
    return bool(stopped);
  };
  ParallelFor(
      marks.size(), options.jobs,
      [&](size_t i) {
        if (!stop()) Prepare(marks[i]);
      },
      options.on_mark);

  const size_t columns = report.attacks.size();
  report.cells.resize(marks.size() * columns);
  if (!stop()) {
    ParallelFor(
        report.cells.size(), options.jobs,
        [&](size_t i) {
          report.cells[i] = RunCell(marks[i / columns], FindAttack(report.attacks[i % columns]), stop);
        },
        options.on_cell);
  }
  if (stop()) {
    report = RobustnessReport{};
    error = kRobustnessCancelled;
    return false;
  }
  for (PreparedMark& mark : marks) report.marks.push_back(std::move(mark.result));
  return true;
}

}  // namespace lorvessan
