#include "watermark/sealed.h"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>

#include "base/file_io.h"
#include "base/worker_pool.h"
#include "image/codec.h"
#include "watermark/lsb.h"
#include "watermark/lsb_commands.h"
#include "watermark/sealed_walk.h"

namespace lorvessan {

namespace {

// Luby and Rackoff: four rounds of a pseudo-random function already give a strong
// pseudo-random permutation; six leave a margin for the unequal halves.
constexpr int kFeistelRounds = 6;

bool Reserved(uint64_t position) {
  const uint64_t step = position % kLsbSlotSpacing;
  return step == kLsbKey1Offset || step == kLsbKey2Offset;
}

// Hands out one random bit at a time from the system's generator, 512 at a go.
class RandomBits {
 public:
  bool Next() {
    if (used_ == sizeof(pool_) * 8) {
      randombytes_buf(pool_, sizeof pool_);
      used_ = 0;
    }
    const bool bit = (pool_[used_ / 8] >> (used_ % 8)) & 1;
    ++used_;
    return bit;
  }

 private:
  uint8_t pool_[64];
  size_t used_ = sizeof(pool_) * 8;
};

// Saturated samples carry nothing: moving them could only go one way, which is the very
// asymmetry of replacing lowest bits that RS and sample-pair analysis measure.
bool Carrier(uint8_t value) { return value != 0 && value != 255; }

// Flips a sample's lowest bit by moving it one step, up or down at random. The ends of the
// carrier range move inward, so no carrier ever becomes saturated and the reader finds the
// same carriers as the writer.
void StepSample(uint8_t& sample, RandomBits& signs) {
  if (sample == 1)
    sample = 2;
  else if (sample == 254)
    sample = 253;
  else
    sample = signs.Next() ? uint8_t(sample + 1) : uint8_t(sample - 1);
}

// StepSample on a buffer whose other blocks other threads change at the same time.
void StepSharedSample(uint8_t* sample, RandomBits& signs) {
  uint8_t value = __atomic_load_n(sample, __ATOMIC_RELAXED);
  StepSample(value, signs);
  __atomic_store_n(sample, value, __ATOMIC_RELAXED);
}

// Matrix embedding with the binary Hamming code of p check bits: p message bits go into a
// block of 2^p - 1 samples, whose syndrome (the XOR of the 1-based indexes of the samples with
// an odd value) is made equal to them by changing at most one sample by one. p = 1 is plain
// LSB matching; a short body gets a larger p and so far fewer changed samples per bit.
// The writer stops at 7 bits per 127 carriers (7 bits per change): beyond that each further
// bit per change costs twice the carriers walked, and the walk is the slow part of a small seal.
constexpr int kMaxCodeBits = 7;
// A reader takes any code up to 16 bits, so a later writer may go further.
constexpr int kMaxReadableCodeBits = 16;

uint64_t BlockSamples(int p) { return (uint64_t{1} << p) - 1; }

bool BitAt(std::span<const uint8_t> bytes, uint64_t i) {
  return i / 8 < bytes.size() && ((bytes[i / 8] >> (7 - i % 8)) & 1);
}

// The largest p whose blocks hold `bits` within `samples`; 0 when not even p = 1 does.
int CodeBitsFor(uint64_t bits, uint64_t samples) {
  for (int p = kMaxCodeBits; p >= 1; --p) {
    const uint64_t blocks = (bits + uint64_t(p) - 1) / uint64_t(p);
    if (blocks <= samples / BlockSamples(p)) return p;
  }
  return 0;
}

bool EmbedBlocks(uint8_t* buffer, SealedPositions& walk, std::span<const uint8_t> bytes, int p,
                 RandomBits& signs) {
  const uint64_t bits = uint64_t(bytes.size()) * 8;
  std::vector<uint64_t> block(BlockSamples(p));
  for (uint64_t i = 0; i < bits; i += uint64_t(p)) {
    uint64_t message = 0, syndrome = 0;
    for (int k = 0; k < p; ++k) message = message << 1 | BitAt(bytes, i + uint64_t(k));
    for (uint64_t j = 0; j < block.size(); ++j) {
      if (!walk.Next(block[j])) return false;
      if (buffer[block[j]] & 1) syndrome ^= j + 1;
    }
    if (const uint64_t change = syndrome ^ message) StepSample(buffer[block[change - 1]], signs);
  }
  return true;
}

bool ExtractBlocks(const uint8_t* buffer, SealedPositions& walk, uint64_t count, int p,
                   std::vector<uint8_t>& out) {
  out.assign(count, 0);
  const uint64_t bits = count * 8;
  for (uint64_t i = 0; i < bits; i += uint64_t(p)) {
    uint64_t syndrome = 0;
    for (uint64_t j = 1; j <= BlockSamples(p); ++j) {
      uint64_t position = 0;
      if (!walk.Next(position)) return false;
      if (buffer[position] & 1) syndrome ^= j;
    }
    for (int k = 0; k < p && i + uint64_t(k) < bits; ++k) {
      const uint64_t b = i + uint64_t(k);
      if ((syndrome >> (p - 1 - k)) & 1) out[b / 8] |= uint8_t(0x80 >> (b % 8));
    }
  }
  return true;
}

}  // namespace

uint64_t SealedUsableSamples(const Image& image) {
  if (!image.IsValid() || image.GetBpp() != 24) return 0;
  const uint64_t row_samples = uint64_t(image.GetWidth()) * 3;
  const uint64_t stride = image.GetEffWidth();
  uint64_t usable = 0;
  for (uint32_t row = 0; row < image.GetHeight(); ++row) {
    const uint8_t* bytes = image.GetBits(row);
    const uint64_t begin = uint64_t(row) * stride;
    // Count the carriers, then take away the key slots among them.
    usable += uint64_t(std::count_if(bytes, bytes + row_samples, Carrier));
    for (uint64_t t : {uint64_t{kLsbKey1Offset}, uint64_t{kLsbKey2Offset}}) {
      const uint64_t first =
          begin + (t + kLsbSlotSpacing - begin % kLsbSlotSpacing) % kLsbSlotSpacing;
      for (uint64_t p = first; p < begin + row_samples; p += kLsbSlotSpacing)
        usable -= Carrier(bytes[p - begin]);
    }
  }
  return usable;
}

uint64_t SealedCapacity(const Image& image) {
  const uint64_t bytes = SealedUsableSamples(image) / 8;
  return bytes > kSealedOverheadBytes ? bytes - kSealedOverheadBytes : 0;
}

namespace {

// The length of the well-formed UTF-8 character at the start of text (overlong forms,
// surrogates and values past U+10FFFF are not), with its code point; 0 when it is not one.
size_t Utf8Character(std::string_view text, char32_t& code) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  size_t length = 0;
  if (lead < 0x80) {
    code = lead;
    return 1;
  }
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    code = code << 6 | (byte(i) & 0x3F);
  }
  if ((length == 3 && code < 0x800) || (length == 4 && (code < 0x10000 || code > 0x10FFFF)) ||
      (code >= 0xD800 && code <= 0xDFFF))
    return 0;
  return length;
}

// Characters that change how the rest of a name shows (bidirectional embeddings, overrides,
// isolates and marks) or are controls: a name like "\u202Etxt.exe" must not pass for "exe.txt".
bool HiddenInName(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

std::string SanitiseSealedName(std::string_view name) {
  const size_t slash = name.find_last_of("/\\");
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  std::string clean;
  while (!name.empty()) {
    char32_t code = 0;
    const size_t length = Utf8Character(name, code);
    if (length == 0) {
      clean.push_back('_');  // a byte that is not UTF-8 shows as something else everywhere
      name.remove_prefix(1);
      continue;
    }
    const std::string_view character = name.substr(0, length);
    name.remove_prefix(length);
    if (HiddenInName(code)) continue;
    if (clean.empty() && (code == '.' || code == ' ')) continue;
    clean.append(character);
  }
  if (clean.size() > kSealMaxNameBytes) {
    size_t cut = kSealMaxNameBytes;
    // Never leave half of a UTF-8 character at the end.
    while (cut > 0 && (static_cast<unsigned char>(clean[cut]) & 0xC0) == 0x80) --cut;
    clean.resize(cut);
  }
  if (clean.empty()) clean = "hidden-file";
  return clean;
}

SealedPositions::SealedPositions(const Image& image, std::string_view key) {
  std::array<uint8_t, 16> seed = SealPositionSeed(key);
  std::memcpy(seed_, seed.data(), sizeof seed_);
  sodium_memzero(seed.data(), seed.size());
  if (!image.IsValid() || image.GetBpp() != 24) return;
  buffer_ = image.GetBits(0);
  row_samples_ = uint64_t(image.GetWidth()) * 3;
  stride_ = image.GetEffWidth();
  samples_ = row_samples_ * image.GetHeight();
  // The smallest power of two that holds every sample, at least 2 bits so both halves exist.
  const uint32_t bits = std::max<uint32_t>(2, uint32_t(std::bit_width(samples_ - 1)));
  low_bits_ = bits / 2;
  low_mask_ = (uint64_t{1} << low_bits_) - 1;
  high_mask_ = (uint64_t{1} << (bits - low_bits_)) - 1;
  domain_ = uint64_t{1} << bits;
}

SealedPositions::~SealedPositions() { sodium_memzero(seed_, sizeof seed_); }

uint64_t SealedPositions::Round(uint64_t round, uint64_t half) const {
  // SipHash of the half and the round number as 8 little-endian bytes, read back the same way,
  // so that every platform walks the same samples.
  uint64_t word = half | round << 56;
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  uint8_t in[8], out[crypto_shorthash_BYTES];
  std::memcpy(in, &word, sizeof in);
  crypto_shorthash(out, in, sizeof in, seed_);
  uint64_t value = 0;
  std::memcpy(&value, out, sizeof value);
  if constexpr (std::endian::native == std::endian::big) value = __builtin_bswap64(value);
  return value;
}

uint64_t SealedPositions::Permute(uint64_t x) const {
  // An unbalanced Feistel network: each round changes one half by a keyed function of the
  // other, so every round, and the whole, is a permutation of [0, 2^bits).
  uint64_t high = x >> low_bits_;
  uint64_t low = x & low_mask_;
  for (int r = 0; r < kFeistelRounds; ++r) {
    if (r % 2 == 0)
      high ^= Round(uint64_t(r), low) & high_mask_;
    else
      low ^= Round(uint64_t(r), high) & low_mask_;
  }
  return high << low_bits_ | low;
}

bool SealedPositions::Next(uint64_t& position) {
  while (counter_ < domain_) {
    const uint64_t sample = Permute(counter_++);
    if (sample >= samples_) continue;
    const uint64_t candidate = (sample / row_samples_) * stride_ + sample % row_samples_;
    if (Reserved(candidate) || !Carrier(buffer_[candidate])) continue;
    position = candidate;
    return true;
  }
  return false;
}

bool EmbedSealedFile(Image& image, std::string_view key, std::span<const uint8_t> file,
                     std::string_view name, const SealLimits& limits, std::string& error) {
  if (!image.IsValid() || image.GetBpp() != 24) {
    error = kMsgSealedNeedsTrueColour;
    return false;
  }
  const std::string stored = SanitiseSealedName(name);
  // Checked before the key derivation, which is the slow part.
  if (uint64_t(file.size()) + stored.size() > SealedCapacity(image)) {
    error = kMsgFileTooBig;
    return false;
  }
  const uint64_t body_bits = 8 * (uint64_t(file.size()) + stored.size() + kSealTagBytes);
  const int p = CodeBitsFor(body_bits, SealedUsableSamples(image) - 8 * kSealedHeaderBytes);
  std::optional<std::vector<uint8_t>> sealed =
      SealPayload(key, file, stored, uint8_t(p), limits, error);
  if (!sealed) return false;
  SealedPositions walk(image, key);
  RandomBits signs;
  const std::span<const uint8_t> all(*sealed);
  // The capacity check above guarantees a sample for every bit.
  EmbedBlocks(image.GetBits(0), walk, all.first(kSealedHeaderBytes), 1, signs);
  EmbedBlocks(image.GetBits(0), walk, all.subspan(kSealedHeaderBytes), p, signs);
  return true;
}

const char* SealedReadResult::Message() const {
  switch (status) {
    case SealedReadStatus::kFound:
      return "";
    case SealedReadStatus::kNotFound:
      return kMsgNoSealedFile;
    case SealedReadStatus::kDamaged:
      return kMsgSealedFileDamaged;
    case SealedReadStatus::kFailed:
      return error.c_str();
  }
  return kMsgNoSealedFile;
}

namespace {

// The sealed header of the first layout as the walk finds it; false when the picture is too
// small to hold one.
bool FirstLayoutHeader(const Image& image, SealedPositions& walk, std::vector<uint8_t>& header) {
  if (SealedUsableSamples(image) / 8 < kSealedOverheadBytes) return false;
  return ExtractBlocks(image.GetBits(0), walk, kSealedHeaderBytes, 1, header);
}

// The same for the second layout: each bit the majority of its three copies.
bool SecondLayoutHeader(const Image& image, std::string_view key, std::vector<uint8_t>& header,
                        uint64_t& header_end) {
  SealedWalk walk(image, key);
  std::vector<uint64_t> carriers;
  if (!SealedHeaderCarriers(walk, image.GetBits(0), carriers, header_end)) return false;
  constexpr uint64_t kBits = 8 * kSealedHeaderBytes;
  header.assign(kSealedHeaderBytes, 0);
  for (uint64_t b = 0; b < kBits; ++b) {
    int ones = 0;
    for (uint64_t copy = 0; copy < kSealedHeaderCopies; ++copy)
      ones += image.GetBits(0)[carriers[copy * kBits + b]] & 1;
    if (2 * ones > int(kSealedHeaderCopies)) header[b / 8] |= uint8_t(0x80 >> (b % 8));
  }
  return true;
}

constexpr uint8_t kLayoutKeepsKeySlots = 0x80;
constexpr uint8_t kLayoutCodeBits = 0x1f;

SealedReadResult ReadFirstLayout(const Image& image, std::string_view key,
                                 const SealLimits& limits) {
  SealedReadResult result;
  result.layout = 1;
  std::vector<uint8_t> header_bytes;
  SealedPositions walk(image, key);
  if (!FirstLayoutHeader(image, walk, header_bytes)) return result;
  const uint64_t usable = SealedUsableSamples(image);
  SealKey master;
  std::optional<SealedHeader> header =
      OpenSealedHeader(key, header_bytes, limits, master, result.error);
  if (!header) {
    if (!result.error.empty()) result.status = SealedReadStatus::kFailed;
    return result;
  }
  result.status = SealedReadStatus::kDamaged;
  // An authentic header that promises more than the picture holds: the picture was cut down.
  if (header->layout < 1 || header->layout > kMaxReadableCodeBits ||
      header->BodyBytes() > usable / 8 - kSealedHeaderBytes)
    return result;
  std::vector<uint8_t> body;
  if (!ExtractBlocks(image.GetBits(0), walk, header->BodyBytes(), header->layout, body))
    return result;
  std::optional<SealedPayload> payload = OpenSealedBody(master, header_bytes, *header, body);
  if (!payload) return result;
  result.status = SealedReadStatus::kFound;
  result.payload = std::move(*payload);
  return result;
}

SealedReadResult ReadSecondLayout(const Image& image, std::string_view key,
                                  const SealLimits& limits) {
  SealedReadResult result;
  result.layout = 2;
  std::vector<uint8_t> header_bytes;
  uint64_t header_end = 0;
  if (!SecondLayoutHeader(image, key, header_bytes, header_end)) return result;
  SealKey master;
  std::optional<SealedHeader> header =
      OpenSealedHeader(key, header_bytes, limits, master, result.error);
  if (!header) {
    if (!result.error.empty()) result.status = SealedReadStatus::kFailed;
    return result;
  }
  result.status = SealedReadStatus::kDamaged;
  SealedBodyPlan plan;
  plan.header_end = header_end;
  plan.keep_key_slots = (header->layout & kLayoutKeepsKeySlots) != 0;
  plan.code_bits = header->layout & kLayoutCodeBits;
  SealedOptions options;
  options.keep_key_slots = plan.keep_key_slots;
  plan.body_carriers = SealedUsableSamples(image, options) - kSealedHeaderCarriers;
  const uint64_t bits = header->BodyBytes() * 8;
  // An authentic header that promises more than the picture holds: the picture was cut down.
  if (plan.code_bits < 1 || plan.code_bits > kMaxReadableCodeBits ||
      header->BodyBytes() > plan.body_carriers / 8)
    return result;
  plan.blocks = (bits + uint64_t(plan.code_bits) - 1) / uint64_t(plan.code_bits);
  std::vector<uint8_t> body(header->BodyBytes(), 0);
  const int p = plan.code_bits;
  const uint8_t* buffer = image.GetBits(0);
  const bool walked = ForEachSealedBlock(
      SealedWalk(image, key), buffer, plan, [&](uint64_t b, std::span<const uint64_t> carriers) {
        uint64_t syndrome = 0;
        for (uint64_t j = 0; j < carriers.size(); ++j)
          if (buffer[carriers[j]] & 1) syndrome ^= j + 1;
        for (int k = 0; k < p; ++k) {
          const uint64_t bit = b * uint64_t(p) + uint64_t(k);
          if (bit < bits && ((syndrome >> (p - 1 - k)) & 1))
            __atomic_fetch_or(&body[bit / 8], uint8_t(0x80 >> (bit % 8)), __ATOMIC_RELAXED);
        }
      });
  if (!walked) return result;
  std::optional<SealedPayload> payload = OpenSealedBody(master, header_bytes, *header, body);
  if (!payload) return result;
  result.status = SealedReadStatus::kFound;
  result.payload = std::move(*payload);
  return result;
}

// Whether a header sealed under the key lies where the walk puts it; for warning before a
// new file replaces it. A key that cannot be derived counts as none.
bool OpensHeader(std::string_view key, const std::vector<uint8_t>& header,
                 const SealLimits& limits) {
  if (header.size() < kSealedHeaderBytes) return false;
  SealKey master;
  std::string error;
  return OpenSealedHeader(key, header, limits, master, error).has_value();
}

}  // namespace

SealedReadResult ReadSealedFile(const Image& image, std::string_view key,
                                const SealLimits& limits) {
  // The layout of today's seals first; the first layout only when it finds nothing, which
  // costs a second key derivation for a wrong key or an older picture.
  SealedReadResult result = ReadSecondLayout(image, key, limits);
  if (result.status == SealedReadStatus::kNotFound) {
    SealedReadResult first = ReadFirstLayout(image, key, limits);
    if (first.status != SealedReadStatus::kNotFound) result = std::move(first);
  }
  if (result.status == SealedReadStatus::kFound)
    result.payload.name = SanitiseSealedName(result.payload.name);
  else
    result.layout = 0;
  return result;
}

namespace {

// Carriers in the picture's samples, and those of them on the key slots.
void CountCarriers(const Image& image, uint32_t per_pixel, uint64_t& carriers,
                   uint64_t& on_key_slots) {
  carriers = on_key_slots = 0;
  const uint64_t row_samples = uint64_t(image.GetWidth()) * per_pixel;
  const uint64_t stride = image.GetEffWidth();
  for (uint32_t row = 0; row < image.GetHeight(); ++row) {
    const uint8_t* bytes = image.GetBits(row);
    const uint64_t begin = uint64_t(row) * stride;
    carriers += uint64_t(std::count_if(bytes, bytes + row_samples, Carrier));
    for (uint64_t t : {uint64_t{kLsbKey1Offset}, uint64_t{kLsbKey2Offset}}) {
      const uint64_t first =
          begin + (t + kLsbSlotSpacing - begin % kLsbSlotSpacing) % kLsbSlotSpacing;
      for (uint64_t p = first; p < begin + row_samples; p += kLsbSlotSpacing)
        on_key_slots += Carrier(bytes[p - begin]);
    }
  }
}

}  // namespace

uint64_t SealedUsableSamples(const Image& image, const SealedOptions& options) {
  uint32_t per_pixel = 0;
  if (!SealedSamplesPerPixel(image, per_pixel)) return 0;
  uint64_t carriers = 0, on_key_slots = 0;
  CountCarriers(image, per_pixel, carriers, on_key_slots);
  // The header never lies on a key slot, so too few carriers elsewhere hold no file at all.
  if (carriers - on_key_slots < kSealedHeaderCarriers) return 0;
  return options.keep_key_slots ? carriers - on_key_slots : carriers;
}

uint64_t SealedCapacity(const Image& image, const SealedOptions& options) {
  const uint64_t usable = SealedUsableSamples(image, options);
  if (usable < kSealedHeaderCarriers) return 0;
  const uint64_t body_bytes = (usable - kSealedHeaderCarriers) / 8;
  return body_bytes > kSealTagBytes ? body_bytes - kSealTagBytes : 0;
}

bool EmbedSealedFile(Image& image, std::string_view key, std::span<const uint8_t> file,
                     std::string_view name, const SealedOptions& options, const SealLimits& limits,
                     std::string& error, bool* replaced) {
  uint32_t per_pixel = 0;
  if (!SealedSamplesPerPixel(image, per_pixel)) {
    error =
        image.IsValid() && image.IsIndexed() ? kMsgSealedPaletteColours : kMsgSealedNeedsTrueColour;
    return false;
  }
  const std::string stored = SanitiseSealedName(name);
  // Checked before the key derivation, which is the slow part.
  if (uint64_t(file.size()) + stored.size() > SealedCapacity(image, options)) {
    error = kMsgFileTooBig;
    return false;
  }
  SealedBodyPlan plan;
  plan.keep_key_slots = options.keep_key_slots;
  plan.body_carriers = SealedUsableSamples(image, options) - kSealedHeaderCarriers;
  const uint64_t body_bytes = uint64_t(file.size()) + stored.size() + kSealTagBytes;
  plan.code_bits = CodeBitsFor(8 * body_bytes, plan.body_carriers);
  plan.blocks = (8 * body_bytes + uint64_t(plan.code_bits) - 1) / uint64_t(plan.code_bits);
  const uint8_t layout =
      uint8_t(plan.code_bits) | (options.keep_key_slots ? kLayoutKeepsKeySlots : 0);

  // Whatever a header under this key in either layout says, it goes: look while the new key
  // is derived, on other cores, so the warning costs no time.
  std::vector<uint8_t> second_header, first_header;
  SecondLayoutHeader(image, key, second_header, plan.header_end);
  if (image.GetBpp() == 24) {
    SealedPositions first_walk(image, key);
    FirstLayoutHeader(image, first_walk, first_header);
  }
  std::optional<std::vector<uint8_t>> sealed;
  bool held[2] = {false, false};
  ParallelFor(replaced ? 3 : 1, 3, [&](size_t task) {
    if (task == 0)
      sealed = SealPayload(key, file, stored, layout, limits, error);
    else
      held[task - 1] = OpensHeader(key, task == 1 ? second_header : first_header, limits);
  });
  if (!sealed) return false;
  if (replaced) *replaced = held[0] || held[1];

  SealedWalk walk(image, key);
  uint8_t* buffer = image.GetBits(0);
  std::vector<uint64_t> header_carriers;
  SealedHeaderCarriers(walk, buffer, header_carriers, plan.header_end);
  RandomBits signs;
  const std::span<const uint8_t> all(*sealed);
  constexpr uint64_t kBits = 8 * kSealedHeaderBytes;
  for (uint64_t i = 0; i < kSealedHeaderCarriers; ++i) {
    uint8_t& sample = buffer[header_carriers[i]];
    if ((sample & 1) != BitAt(all, i % kBits)) StepSample(sample, signs);
  }
  const std::span<const uint8_t> body = all.subspan(kSealedHeaderBytes);
  const int p = plan.code_bits;
  // The capacity check above guarantees a carrier for every block.
  ForEachSealedBlock(walk, buffer, plan, [&](uint64_t b, std::span<const uint64_t> carriers) {
    thread_local RandomBits block_signs;
    uint64_t message = 0, syndrome = 0;
    for (int k = 0; k < p; ++k) message = message << 1 | BitAt(body, b * uint64_t(p) + uint64_t(k));
    for (uint64_t j = 0; j < carriers.size(); ++j)
      if (__atomic_load_n(buffer + carriers[j], __ATOMIC_RELAXED) & 1) syndrome ^= j + 1;
    if (const uint64_t change = syndrome ^ message)
      StepSharedSample(buffer + carriers[change - 1], block_signs);
  });
  return true;
}

bool WriteSealedFile(const std::string& dir, const SealedPayload& payload, bool force,
                     std::string& written, std::string& error) {
  const std::string name = SanitiseSealedName(payload.name);
  if (!WriteFileInFolder(dir, name, payload.bytes, force, error)) return false;
  written = (dir.empty() ? std::string(".") : dir) + "/" + name;
  return true;
}

std::optional<std::string> SealedSaveRefusal(int format, bool reduce_to_8_bits, int quality) {
  const std::string why = ": it changes the pixels, and the hidden file would be lost";
  const Codec* codec = FindCodec(format);
  const CodecKeeps keeps = codec ? codec->keeps : CodecKeeps{PixelLoss::kSome};
  const std::string name = codec ? codec->display : "";
  if (keeps.most_colours == 0 && keeps.loss == PixelLoss::kNone) {
    if (!reduce_to_8_bits) return std::nullopt;
    return "A sealed picture cannot be reduced to 256 colours for " + name + why;
  }
  if (keeps.most_colours == 0 && keeps.loss == PixelLoss::kBelowFullQuality) {
    if (quality >= 100) return std::nullopt;
    return "A sealed picture cannot be saved as lossy " + name + " (quality below 100)" + why;
  }
  if (keeps.loss == PixelLoss::kSome && keeps.takes_quality)
    return "A sealed picture cannot be saved as " + name + ", whose compression is lossy" + why;
  if (keeps.most_colours == 256)
    return "A sealed picture cannot be saved as " + name + ", which holds 256 colours at most" +
           why;
  return "A sealed picture can only be saved as BMP, PNG, TIFF, TGA, PCX, PNM, RAS or "
         "lossless JPEG-2000" +
         why;
}

}  // namespace lorvessan
