#include "watermark/sealed.h"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>

#include "image/file_io.h"
#include "watermark/lsb.h"
#include "watermark/lsb_commands.h"

namespace lorvessan {

namespace {

constexpr int kFeistelRounds = 8;

bool Reserved(uint64_t position) {
  const uint64_t step = position % kLsbSlotSpacing;
  return step == kLsbKey1Offset || step == kLsbKey2Offset;
}

// How many p in [0, n) leave the remainder t when divided by 21.
uint64_t CountWithRemainder(uint64_t n, uint64_t t) {
  return n > t ? (n - t - 1) / kLsbSlotSpacing + 1 : 0;
}

uint64_t CountReserved(uint64_t begin, uint64_t end) {
  uint64_t count = 0;
  for (uint64_t t : {uint64_t{kLsbKey1Offset}, uint64_t{kLsbKey2Offset}})
    count += CountWithRemainder(end, t) - CountWithRemainder(begin, t);
  return count;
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

// Changes one sample by +1 or -1 when its lowest bit is not already the bit to carry.
void MatchSample(uint8_t& sample, bool bit, RandomBits& signs) {
  if ((sample & 1) == bit) return;
  if (sample == 0)
    sample = 1;
  else if (sample == 255)
    sample = 254;
  else
    sample = signs.Next() ? uint8_t(sample + 1) : uint8_t(sample - 1);
}

// Reads count bytes from the walk, each from eight samples, most significant bit first.
bool ExtractBytes(const uint8_t* buffer, SealedPositions& walk, std::vector<uint8_t>& out,
                  uint64_t count) {
  out.assign(count, 0);
  for (uint64_t i = 0; i < count; ++i) {
    uint8_t v = 0;
    for (int k = 0; k < 8; ++k) {
      uint64_t position = 0;
      if (!walk.Next(position)) return false;
      v = uint8_t(v << 1 | (buffer[position] & 1));
    }
    out[i] = v;
  }
  return true;
}

}  // namespace

uint64_t SealedUsableSamples(const Image& image) {
  if (!image.IsValid() || image.GetBpp() != 24) return 0;
  const uint64_t row_samples = uint64_t(image.GetWidth()) * 3;
  const uint64_t stride = image.GetEffWidth();
  uint64_t usable = 0;
  for (uint64_t row = 0; row < image.GetHeight(); ++row) {
    const uint64_t begin = row * stride;
    usable += row_samples - CountReserved(begin, begin + row_samples);
  }
  return usable;
}

uint64_t SealedCapacity(const Image& image) {
  const uint64_t bytes = SealedUsableSamples(image) / 8;
  return bytes > kSealedOverheadBytes ? bytes - kSealedOverheadBytes : 0;
}

std::string SanitiseSealedName(std::string_view name) {
  const size_t slash = name.find_last_of("/\\");
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  std::string clean;
  for (char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) continue;
    if (clean.empty() && (c == '.' || c == ' ')) continue;
    clean.push_back(c);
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
  uint8_t in[8];
  const uint64_t word = half | round << 56;
  for (int i = 0; i < 8; ++i) in[i] = uint8_t(word >> (8 * i));
  uint8_t out[crypto_shorthash_BYTES];
  crypto_shorthash(out, in, sizeof in, seed_);
  uint64_t value = 0;
  for (int i = 0; i < 8; ++i) value |= uint64_t(out[i]) << (8 * i);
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
    if (Reserved(candidate)) continue;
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
  std::optional<std::vector<uint8_t>> sealed = SealPayload(key, file, stored, limits, error);
  if (!sealed) return false;
  SealedPositions walk(image, key);
  RandomBits signs;
  uint8_t* buffer = image.GetBits(0);
  for (uint8_t byte : *sealed) {
    for (int k = 7; k >= 0; --k) {
      uint64_t position = 0;
      walk.Next(position);  // the capacity check above guarantees a sample for every bit
      MatchSample(buffer[position], (byte >> k) & 1, signs);
    }
  }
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
  }
  return kMsgNoSealedFile;
}

SealedReadResult ReadSealedFile(const Image& image, std::string_view key,
                                const SealLimits& limits) {
  SealedReadResult result;
  if (SealedUsableSamples(image) / 8 < kSealedOverheadBytes) return result;
  SealedPositions walk(image, key);
  const uint8_t* buffer = image.GetBits(0);
  std::vector<uint8_t> header_bytes;
  if (!ExtractBytes(buffer, walk, header_bytes, kSealedHeaderBytes)) return result;
  SealKey master;
  std::optional<SealedHeader> header = OpenSealedHeader(key, header_bytes, limits, master);
  if (!header) return result;
  result.status = SealedReadStatus::kDamaged;
  // An authentic header that promises more than the picture holds: the picture was cut down.
  if (header->BodyBytes() > SealedUsableSamples(image) / 8 - kSealedHeaderBytes) return result;
  std::vector<uint8_t> body;
  if (!ExtractBytes(buffer, walk, body, header->BodyBytes())) return result;
  std::optional<SealedPayload> payload = OpenSealedBody(master, header_bytes, *header, body);
  if (!payload) return result;
  result.status = SealedReadStatus::kFound;
  result.payload = std::move(*payload);
  result.payload.name = SanitiseSealedName(result.payload.name);
  return result;
}

bool WriteSealedFile(const std::string& dir, const SealedPayload& payload, bool force,
                     std::string& written, std::string& error) {
  const std::string name = SanitiseSealedName(payload.name);
  const std::string path = (dir.empty() ? std::string(".") : dir) + "/" + name;
  bool reserved = false;
  if (!force) {
    // The exclusive create claims the name, so nothing that appears meanwhile is replaced.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      error = errno == EEXIST ? "'" + path + "' already exists; nothing was written"
                              : "Cannot create '" + path + "': " + std::strerror(errno);
      return false;
    }
    ::close(fd);
    reserved = true;
  }
  if (!WriteFileAtomic(path, payload.bytes, error)) {
    if (reserved) ::unlink(path.c_str());
    return false;
  }
  written = path;
  return true;
}

std::optional<std::string> SealedSaveRefusal(int format, bool reduce_to_8_bits, int quality) {
  const std::string why = ": it changes the pixels, and the hidden file would be lost";
  switch (format) {
    case kFormatBmp:
    case kFormatTif:
    case kFormatTga:
    case kFormatPcx:
    case kFormatPnm:
    case kFormatRas:
      return std::nullopt;
    case kFormatPng:
      if (!reduce_to_8_bits) return std::nullopt;
      return "A sealed picture cannot be reduced to 256 colours for PNG" + why;
    case kFormatJp2:
      if (quality >= 100) return std::nullopt;
      return "A sealed picture cannot be saved as lossy JPEG-2000 (quality below 100)" + why;
    case kFormatJpg:
      return "A sealed picture cannot be saved as JPEG, whose compression is lossy" + why;
    case kFormatGif:
      return "A sealed picture cannot be saved as GIF, which holds 256 colours at most" + why;
    default:
      return "A sealed picture can only be saved as BMP, PNG, TIFF, TGA, PCX, PNM, RAS or "
             "lossless JPEG-2000" + why;
  }
}

}  // namespace lorvessan
