#pragma once
// Sealed files: a whole file, sealed under a key text (crypto/sealing.h), spread one bit per
// colour sample over a keyed pseudo-random choice of the samples of a true-colour picture.
//
// Positions: a 128-bit seed from the key text (SealPositionSeed) keys a 6-round Feistel
// permutation of [0, 2^k), 2^k >= samples; walking it from 0 and keeping the values that name a
// carrier gives a sequence of distinct samples spread over the whole picture, in O(1) memory.
// Carriers are the colour bytes of each row (never row padding) whose value is not 0 or 255 and
// whose buffer position is not 0 or 12 modulo 21: those are the key-1 and key-2 slots, so a
// picture can carry all three marks. The sealed header takes the first carriers of the walk,
// one bit each; the body the next ones.
//
// Embedding is LSB matching: a carrier whose lowest bit must change moves by +1 or -1 (sign at
// random; 1 and 254 move inward, so a carrier never saturates), which leaves none of the pair
// statistics that betray replacing the lowest bit. Saturated samples carry nothing, since they
// could move only one way. The body goes in with a Hamming code chosen for its size (its
// parameter is in the sealed header): a body that fills the picture takes one bit per carrier,
// a small one p bits per 2^p - 1 carriers with at most one change, so a 10 % payload changes
// about 2 % of the carriers instead of 5 %.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/sealing.h"
#include "image/image.h"

namespace lorvessan {

constexpr const char* kMsgNoSealedFile = "No hidden file found with this key";
constexpr const char* kMsgSealedFileDamaged = "The hidden file is damaged";
constexpr const char* kMsgSealedNeedsTrueColour =
    "A sealed file needs a true-colour (24-bit) picture";

/// The carriers a sealed file may use in this picture; 0 for anything but a 24-bit image.
uint64_t SealedUsableSamples(const Image& image);

/// The most bytes of name and file together that one seal can carry in this picture: one bit
/// per carrier, less the salt, nonce, sealed header and body tag. 0 when none fit.
uint64_t SealedCapacity(const Image& image);

/// The name a sealed file is stored and written under: its last path part (after '/' or '\'),
/// without control characters or leading dots and spaces, at most 255 bytes; "hidden-file" when
/// nothing is left.
std::string SanitiseSealedName(std::string_view name);

/// The keyed walk over the usable samples of one picture.
class SealedPositions {
 public:
  SealedPositions(const Image& image, std::string_view key);
  ~SealedPositions();
  SealedPositions(const SealedPositions&) = delete;
  SealedPositions& operator=(const SealedPositions&) = delete;

  /// Buffer position of the next sample of the walk; false once every usable sample was given.
  bool Next(uint64_t& position);

 private:
  uint64_t Permute(uint64_t x) const;
  uint64_t Round(uint64_t round, uint64_t half) const;

  uint8_t seed_[16];
  const uint8_t* buffer_ = nullptr;
  uint64_t samples_ = 0;      // colour samples of the picture, padding excluded
  uint64_t row_samples_ = 0;  // colour samples per row
  uint64_t stride_ = 0;
  uint32_t low_bits_ = 0;
  uint64_t low_mask_ = 0, high_mask_ = 0;
  uint64_t domain_ = 0;
  uint64_t counter_ = 0;
};

/// Seals the file (name stored sanitised) under the key and hides it in the picture in place.
/// On failure returns false with the reason in error and leaves the picture unchanged:
/// kMsgSealedNeedsTrueColour, "File is too big for this image", or a sealing failure.
bool EmbedSealedFile(Image& image, std::string_view key, std::span<const uint8_t> file,
                     std::string_view name, const SealLimits& limits, std::string& error);

/// kFailed: the key could not be derived (memory refused), so nothing was looked at.
enum class SealedReadStatus { kFound, kNotFound, kDamaged, kFailed };

struct SealedReadResult {
  SealedReadStatus status = SealedReadStatus::kNotFound;
  SealedPayload payload;  // name already sanitised; filled only when found
  std::string error;      // why, for kFailed
  /// kMsgNoSealedFile, kMsgSealedFileDamaged or the error; empty when found.
  const char* Message() const;
};

/// Finds and opens the file sealed under the key. kNotFound when the key opens no header
/// (wrong key, no sealed file, or a picture that is not 24-bit); kDamaged when the header opens
/// but the body does not (pixels changed after embedding, or the picture was cut).
SealedReadResult ReadSealedFile(const Image& image, std::string_view key, const SealLimits& limits);

/// Writes a found file as dir/name. Never replaces an existing file unless force is set (the
/// name is reserved with an exclusive create, then filled through a temporary file and a
/// rename). False with the reason in error; the full path written goes to written.
bool WriteSealedFile(const std::string& dir, const SealedPayload& payload, bool force,
                     std::string& written, std::string& error);

/// Why a sealed picture must not be written this way, or nothing when the format keeps every
/// sample exactly. reduce_to_8_bits: the writer lowers a true-colour picture to a palette first
/// (as export and convert do for GIF and PNG); quality: the JPEG-2000 quality (100: lossless).
std::optional<std::string> SealedSaveRefusal(int format, bool reduce_to_8_bits = false,
                                             int quality = 100);

}  // namespace lorvessan
