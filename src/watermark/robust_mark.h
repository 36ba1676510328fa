#pragma once
// The robust blind mark: a 64-bit identifier, protected by a CRC-24 and a convolutional code,
// spread over a keyed tile repeated across the picture. It survives lossy saves, scaling,
// cropping, rotation, mirroring and greying, and reads back with the key alone.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "image/image.h"

namespace lorvessan {

constexpr double kRobustDefaultPsnr = 40.0;
constexpr double kRobustMinPsnr = 30.0;
constexpr double kRobustMaxPsnr = 50.0;
constexpr uint32_t kRobustMinSide = 256;
/// The pilot's z-score a reading must reach before its bits are decoded at all. Over 10,048
/// reads of unmarked photos and of marked ones with wrong keys the best candidate scored 5.0 on
/// average (standard deviation 0.24) and two reads reached 6.5 (7.05 and 6.51); marks read back
/// after the attacks they must survive scored 6.8 at least, 19.2 at the median. The CRC-24
/// stands behind the bar: no read of the 10,048 passed it, even with no bar at all.
constexpr double kRobustScoreBar = 6.5;
/// A score this far over the bar is a mark made with the key even when its identifier does not
/// decode (another mark on top of it, heavy damage): unmarked pictures and wrong keys never came
/// near it (highest 7.05 of 10,048 reads, 20 standard deviations below).
constexpr double kRobustPresentBar = 10.0;
/// Copies whose short side is under kRobustMinSide are still read down to this size (crops).
constexpr uint32_t kRobustMinReadSide = 128;

inline constexpr const char* kRobustTooSmallMessage =
    "The picture is too small for the robust mark: its short side must be at least 256 pixels.";
inline constexpr const char* kRobustTooSmallToReadMessage =
    "The picture is too small to read the robust mark from: its short side must be at least 128 "
    "pixels.";
inline constexpr const char* kRobustEmptyKeyMessage = "The key must not be empty.";
inline constexpr const char* kRobustPsnrRangeMessage =
    "The target PSNR must lie between 30 and 50 dB.";
inline constexpr const char* kRobustNoPictureMessage = "There is no picture to work on.";
inline constexpr const char* kRobustFlatMessage =
    "The picture is too flat or too saturated to carry the robust mark at that strength.";
inline constexpr const char* kRobustNoReadBackMessage =
    "The mark does not read back from this picture at that PSNR (its content hides it): the "
    "picture is left as it was; a lower target PSNR makes the mark stronger.";
inline constexpr const char* kRobustUnreadableText =
    "a mark under this key is present but its identifier cannot be read";

struct RobustEmbedResult {
  bool ok = false;
  std::string message;  // why it was refused
  double psnr = 0.0;    // of the marked picture against the unmarked one
};

struct RobustReadResult {
  bool ok = false;  // false: the picture was refused (message says why)
  std::string message;
  bool found = false;
  uint64_t id = 0;
  double score = 0.0;  // synchronisation score of the best candidate (pilot z-score)
  double angle = 0.0;  // degrees (-180..180), counter-clockwise, of the copy against the mark
  // The mark's size in the copy against its drawn size, both on working grids: a copy whose
  // grid cell differs from the marked picture's (1024 pixels halved to 512) reads 1.
  double scale = 1.0;
  bool mirrored = false;
  bool negative = false;  // the copy's light and dark are swapped
  // No identifier was found, but the score is far over the bar: a mark made with the key is
  // there and its identifier cannot be read (kRobustUnreadableText).
  bool unreadable = false;
};

/// Where the repeated tile starts, in cells of the working grid from the picture's top left:
/// the tile's cell (x, y) lands on grid cell (x - origin x, y - origin y), cyclically.
using RobustOrigin = std::array<int, 2>;

/// Marks the picture in place with the identifier under the key, at the target PSNR. Palette
/// pictures become 24-bit first; grey ones stay grey. Refused (picture untouched) when too
/// small, the key is empty, the PSNR is out of range or the marked picture does not read back
/// the identifier. The tile starts at an origin drawn from the picture's own bytes, so that no
/// two pictures carry the pattern in step (averaging the marked pictures of one key would
/// otherwise lay the pattern bare); marks made before the origin was drawn start at (0, 0)
/// and read the same, as the reader finds any origin.
RobustEmbedResult EmbedRobustMark(Image& image, std::string_view key, uint64_t id,
                                  double target_psnr = kRobustDefaultPsnr,
                                  std::optional<RobustOrigin> origin = std::nullopt);

/// The tile's origin of a mark made with the key in the picture as it was marked (not turned,
/// scaled or cropped since), or nullopt when no mark reads there.
std::optional<RobustOrigin> RobustTileOrigin(const Image& image, std::string_view key);

/// Takes the mark with the identifier under the key back out of a picture that carries it at
/// the place it was drawn (not turned, scaled or cropped since), as far as the rounding of both
/// allows, so that another identifier can be marked in its place. The picture must be 8 or 24
/// bits; false when nothing was taken out.
bool LiftRobustMark(Image& image, std::string_view key, uint64_t id);

/// Looks for a mark made with the key. found only when the synchronisation score clears its
/// bar and the CRC passes; ok false when the picture is refused (short side under
/// kRobustMinReadSide, empty key). Measurements of the score's distribution may lower the bar;
/// every other caller keeps the default.
RobustReadResult ReadRobustMark(const Image& image, std::string_view key,
                                double score_bar = kRobustScoreBar);

/// An identifier typed by a person: 16 hexadecimal digits, or 8 characters taken as bytes.
std::optional<uint64_t> ParseRobustId(std::string_view text);
/// The identifier as 16 lower-case hexadecimal digits.
std::string FormatRobustId(uint64_t id);

/// Why a picture and key cannot be marked (no picture, too small, empty key), or nullptr when
/// they can.
const char* RobustRefusal(const Image& image, std::string_view key);
/// The same for reading, which takes copies down to kRobustMinReadSide.
const char* RobustReadRefusal(const Image& image, std::string_view key);

/// Why a picture read under a key should not be marked again under it: the text names the
/// identifier of the mark it already carries, or says that one is there but cannot be read.
/// Empty when the reading found no mark.
std::string RobustExistingMark(const RobustReadResult& reading);

/// The working grid's cell: the picture is seen at 1/cell of its size, min side / 512 rounded.
int RobustGridCell(uint32_t width, uint32_t height);

}  // namespace lorvessan
