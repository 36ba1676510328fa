#pragma once
// What a picture looks like, in a few bytes: a small grey thumbnail and a DCT hash of it. A mark
// read from a copy is then checked against the catalogued picture: the copy is brought back to
// the mark's geometry (the turn, scale and mirror the reading found), and its thumbnail compared
// with the catalogued one at every shift, so that crops still match.

#include <cstdint>
#include <vector>

#include "catalogue/record.h"
#include "image/image.h"
#include "watermark/robust_mark.h"

namespace lorvessan {

/// The longest side of a catalogued thumbnail, in pixels.
constexpr uint32_t kThumbnailSide = 48;
/// Copies whose thumbnail correlates below 1 - this with the catalogued one are another picture.
constexpr double kMatchDistanceBar = 0.25;

/// A grey picture, top row first.
struct GreyPicture {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> pixels;
};

/// The picture's luma averaged down to width x height (box filter); empty for an invalid image.
GreyPicture GreyThumbnail(const Image& image, uint32_t width, uint32_t height);
/// The same, with which of its pixels stand for picture that is more than a fifth pure black
/// (the fill of a crop or a turn); mostly_black may be null.
GreyPicture GreyThumbnailWithBlack(const Image& image, uint32_t width, uint32_t height,
                                   std::vector<uint8_t>* mostly_black);

/// Fills the record's width, height, thumbnail and fingerprint from the picture.
void FingerprintPicture(const Image& image, CatalogueRecord& record);

/// The 64-bit DCT hash of a grey picture: the signs of its lowest frequencies against their
/// median.
uint64_t DctHash(const GreyPicture& grey);

struct PictureMatch {
  bool match = false;
  double distance = 1.0;  // 1 - the best correlation: 0 for the same picture, 1 and more for others
};

/// Compares a copy in which the mark was found with the catalogued picture.
PictureMatch MatchPicture(const Image& copy, const RobustReadResult& reading,
                          const CatalogueRecord& record);

}  // namespace lorvessan
