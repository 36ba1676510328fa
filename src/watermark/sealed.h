#pragma once
// Sealed files: a whole file, sealed under a key text (crypto/sealing.h), spread one bit per
// colour sample over a keyed pseudo-random choice of the samples of a true-colour picture.
//
// Two layouts. Files are sealed in the second (watermark/sealed_walk.h): a faster walk, every
// sample by default, a grey picture as grey, and a header that outvotes a changed sample. The
// first, described below, is what the one-argument capacity functions, SealedPositions and the
// EmbedSealedFile without options still write; readers try the second, then the first.
//
// First layout positions: a 128-bit seed from the key text (SealPositionSeed) keys a 6-round
// Feistel permutation of [0, 2^k), 2^k >= samples; walking it from 0 and keeping the values that
// name a carrier gives a sequence of distinct samples spread over the whole picture, in O(1)
// memory. Carriers are the colour bytes of each row (never row padding) whose value is not 0 or 255
// and whose buffer position is not 0 or 12 modulo 21: those are the key-1 and key-2 slots, so a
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
#include "watermark/sealed_walk.h"

namespace lorvessan {

constexpr const char* kMsgNoSealedFile = "No hidden file found with this key";
constexpr const char* kMsgSealedFileDamaged = "The hidden file is damaged";
constexpr const char* kMsgSealedNeedsTrueColour =
    "A sealed file needs a true-colour (24-bit) picture";
constexpr const char* kMsgSealedPaletteColours =
    "A sealed file would add colours to this palette picture, which shows; convert it to "
    "true colour (24-bit) first";
constexpr const char* kMsgSealedReplaced =
    "The picture already held a file sealed under this key; the new file replaces it";

/// The carriers of the first layout in this picture; 0 for anything but a 24-bit image.
uint64_t SealedUsableSamples(const Image& image);

/// The most bytes of name and file together that one seal of the first layout can carry in
/// this picture: one bit per carrier, less the salt, nonce, sealed header and body tag.
uint64_t SealedCapacity(const Image& image);

/// The carriers a file sealed now may use: every sample of a 24-bit or 8-bit grey picture that
/// is not 0 or 255, less the key slots when they are kept; 0 for other pictures and for
/// pictures too small for the header.
uint64_t SealedUsableSamples(const Image& image, const SealedOptions& options);

/// The most bytes of name and file together that a file sealed now can carry: the carriers
/// less the header's, one bit each, less the body tag. 0 when none fit.
uint64_t SealedCapacity(const Image& image, const SealedOptions& options);

/// The name a sealed file is stored and written under: its last path part (after '/' or '\\'),
/// without control characters (C0, DEL, C1), bidirectional controls and marks (U+061C,
/// U+200E/F, U+202A-202E, U+2066-2069) or leading dots and spaces, each byte that is not UTF-8
/// replaced by '_', at most 255 bytes; "hidden-file" when nothing is left.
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

/// Seals the file (name stored sanitised) under the key and hides it in the picture in place,
/// in the first layout (for pictures that must read in older versions, and for tests of it).
/// On failure returns false with the reason in error and leaves the picture unchanged:
/// kMsgSealedNeedsTrueColour, "File is too big for this image", or a sealing failure.
bool EmbedSealedFile(Image& image, std::string_view key, std::span<const uint8_t> file,
                     std::string_view name, const SealLimits& limits, std::string& error);

/// The same in the second layout, the one files are sealed in: a 24-bit picture or an 8-bit
/// grey one, which stays grey; a palette picture is refused (kMsgSealedPaletteColours), since
/// any change adds colours to it. When replaced is given, it says whether the picture already
/// held a file sealed under the same key (in either layout), which the new one overwrites; the
/// look costs no time, since it runs beside the new key's derivation.
bool EmbedSealedFile(Image& image, std::string_view key, std::span<const uint8_t> file,
                     std::string_view name, const SealedOptions& options, const SealLimits& limits,
                     std::string& error, bool* replaced = nullptr);

/// kFailed: the key could not be derived (memory refused), so nothing was looked at.
enum class SealedReadStatus { kFound, kNotFound, kDamaged, kFailed };

struct SealedReadResult {
  SealedReadStatus status = SealedReadStatus::kNotFound;
  SealedPayload payload;  // name already sanitised; filled only when found
  int layout = 0;         // 1 or 2 when found
  std::string error;      // why, for kFailed
  /// kMsgNoSealedFile, kMsgSealedFileDamaged or the error; empty when found.
  const char* Message() const;
};

/// Finds and opens the file sealed under the key, in the second layout and then the first.
/// kNotFound when the key opens no header (wrong key, no sealed file, a picture cut or
/// recompressed so that the header moved or changed beyond one sample in three copies);
/// kDamaged when the header opens but the body does not (pixels changed after embedding).
SealedReadResult ReadSealedFile(const Image& image, std::string_view key, const SealLimits& limits);

/// Writes a found file as dir/name, readable by its owner only, through WriteFileInFolder: never
/// replaces an existing file unless force is set, never writes through a link (force replaces
/// the link itself), and shows nothing under the name until it is whole. False with the reason
/// in error; the full path written goes to written.
bool WriteSealedFile(const std::string& dir, const SealedPayload& payload, bool force,
                     std::string& written, std::string& error);

/// Why a sealed picture must not be written this way, or nothing when the format keeps every
/// sample exactly. reduce_to_8_bits: the writer lowers a true-colour picture to a palette first
/// (as export and convert do for GIF and PNG); quality: the JPEG-2000 quality (100: lossless).
std::optional<std::string> SealedSaveRefusal(int format, bool reduce_to_8_bits = false,
                                             int quality = 100);

}  // namespace lorvessan
