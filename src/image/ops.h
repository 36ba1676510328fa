#pragma once
// Pixel operations on an Image, grouped by family: colour (ops_color.cpp), geometry
// (ops_geometry.cpp), combining two images (ops_mix.cpp) and text (text.cpp). Each works in
// place and returns false, leaving the image as it was, when it cannot run.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "image/image.h"

namespace lorvessan {

class MsRandom;

// Colour.

/// Every colour component c becomes 255 - c; false for an empty image.
bool Negative(Image& image);
/// Every component c becomes 255 * (c / 255)^(1 / gamma), truncated and kept in 0..255.
bool Gamma(Image& image, float gamma);
/// Adds delta to every colour component, kept in 0..255 (palette images: to the palette).
bool Brightness(Image& image, int delta);
/// Every component becomes the median of its 3 x 3 neighbourhood, edges repeated. Palette
/// images other than an 8-bit grey ramp become 24-bit first. False for an empty image.
bool Median3x3(Image& image);
/// A 3 x 3 Gaussian blur (weights 1 2 1 by 1 2 1, over 16, rounded), edges repeated; palette
/// images as for Median3x3.
bool Blur3x3(Image& image);
/// Turns the image into an 8-bit image with the grey-ramp palette; false for an empty image.
bool GrayScale(Image& image);
/// Adds to the red, green and blue of every pixel (in that order, bottom row first) an offset
/// trunc((rand / 32767 - 0.5) * level) from the shared generator, clamped to 0..255.
bool Noise(Image& image, int level);
/// The same with a generator of the caller's own, so that parallel runs need not share one.
bool Noise(Image& image, int level, MsRandom& random);

// Geometry.

/// A quarter turn anticlockwise (RotateLeft) or clockwise (RotateRight); width and height swap.
bool RotateLeft(Image& image);
bool RotateRight(Image& image);
/// Mirrors left to right.
bool Mirror(Image& image);
/// Keeps the width x height rectangle whose lower left pixel is (left, bottom), library
/// coordinates; false when it does not lie inside the image or is empty.
bool Crop(Image& image, uint32_t left, uint32_t bottom, uint32_t width, uint32_t height);
/// Puts the image on a black canvas of width x height with its lower left pixel at (left,
/// bottom); false when it does not fit there.
bool PlaceOnCanvas(Image& image, uint32_t width, uint32_t height, uint32_t left, uint32_t bottom);
/// Turns the picture clockwise by angle degrees on a canvas grown to hold it, black outside.
bool Rotate(Image& image, float angle);
/// Scales to width x height: area averaging along an axis that shrinks, bicubic along one
/// that grows. Colour palette images become 24-bit. False for an empty image or a zero size.
bool Resample2(Image& image, uint32_t width, uint32_t height);
/// Scales a picture larger than width x height down to fit, keeping its proportions, and
/// centres it on a canvas of exactly width x height filled with the colour.
bool Thumbnail(Image& image, uint32_t width, uint32_t height, RGBQuad canvas);
/// Splits into three 8-bit grey images of the full size; false (outputs untouched) when empty.
bool SplitRGB(const Image& image, Image* red, Image* green, Image* blue);

// Combining two images.

/// Operation values of Mix, as callers store them.
enum class MixOp : int { kAdd = 0, kAnd = 1, kXor = 2, kOr = 3, kSub = 7, kScreen = 9 };

/// Combines per channel every pixel (c, r) of dst with src's pixel (c + dx, r + dy), library
/// coordinates; pixels without a partner stay. Screen weighs by src's alpha a (none: 255):
/// d at 0, s at 255, else (d * (255 - a) + s * a) / 256. Indexed dst pixels get the nearest
/// palette entry; dst's alpha layer is left alone. False for an empty image or unknown op.
bool Mix(Image& dst, const Image& src, MixOp op, int32_t dx, int32_t dy);

// Measurement.

/// Peak signal-to-noise ratio in dB of two byte buffers of n bytes: +inf when they are equal,
/// NaN when n is 0.
double PsnrOfBuffers(const uint8_t* a, const uint8_t* b, size_t n);
/// Sum over i of (a[i] - b[i])^2, exact.
uint64_t SumSquaredDifferences(const uint8_t* a, const uint8_t* b, size_t n);

// Text.

struct FontSpec {
  std::string name = "Arial";
  int height = 15;   // character cell height in pixels (ascent plus descent)
  int weight = 400;  // 100..900, 400 regular, 700 bold
  bool italic = false;
  bool underline = false;
};

struct TextExtent {
  int32_t cx = 0;
  int32_t cy = 0;
};

/// Width and height of the Windows-1252 text in the default font (Liberation Sans Bold,
/// 16-pixel cell); {0, 0} when no font is installed.
TextExtent MeasureDefaultText(std::string_view text);
/// Width and height of the text's box in the given font; {0, 0} when no font is found.
TextExtent MeasureText(std::string_view text, const FontSpec& font);

/// Draws the Windows-1252 text with its box's left edge at column x and its bottom row at
/// top-down row y, every lit pixel in the colour, pixels outside the image dropped. With
/// set_alpha the lit pixels also get the colour's alpha. False (image untouched) when the
/// image is empty or no font can be loaded; the last error says why.
bool DrawString(Image& image, int32_t x, int32_t y, std::string_view text, RGBQuad color,
                const FontSpec& font, bool set_alpha = false);

}  // namespace lorvessan
