#pragma once
// Reading the few facts people look for inside the metadata blocks a file carries: the EXIF
// orientation and camera, the colour profile's name, a JPEG's quality.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "image/image.h"

namespace lorvessan {

struct ExifFacts {
  int orientation = 0;  // 1..8 as the EXIF tag says, 0 when absent
  std::string make;
  std::string model;
  double dpi_x = 0, dpi_y = 0;  // the resolution in pixels per inch; 0 when not given
  bool metric = false;          // the resolution was given per centimetre
};

/// The facts of IFD0 of a TIFF-structured EXIF block; empty facts for anything unreadable.
ExifFacts ReadExifFacts(std::span<const uint8_t> exif);

/// What the information panel and `info` show of an image's metadata.
struct MetadataFacts {
  int orientation = 1;      // how the stored rows are to be turned for viewing (EXIF values)
  std::string icc_profile;  // the profile's name; empty without a profile
  bool has_icc = false;
  std::string camera_make, camera_model;
};
MetadataFacts DescribeMetadata(const ImageMetadata& meta);

/// Gives meta the EXIF block's resolution when the file itself said none (a camera's JPEG has
/// no JFIF density); a resolution already there is kept.
void TakeExifResolution(ImageMetadata& meta);

/// Removes the thumbnail (IFD1) of meta's EXIF block, which no longer shows a picture that was
/// turned, cut down or marked; the rest of the block stays as it was.
void DropExifThumbnail(ImageMetadata& meta);

/// A little-endian EXIF block whose IFD0 names the camera; empty when both names are empty.
std::vector<uint8_t> MakeCameraExif(const std::string& make, const std::string& model);

/// The description of an ICC profile (its 'desc' tag, version 2 or 4); empty when none.
std::string IccProfileName(std::span<const uint8_t> icc);

/// The libjpeg quality (1..100) whose scaled standard tables are nearest to the file's
/// luminance table and, when given, chrominance table (both in natural order); 0 without a
/// luminance table.
uint8_t EstimateJpegQuality(const uint16_t* luminance, const uint16_t* chrominance);

}  // namespace lorvessan
