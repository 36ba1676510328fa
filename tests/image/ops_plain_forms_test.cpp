// Noise, the reduction to a palette, the free rotation and the whole-picture operations that run
// in bands write exactly the bytes of their plain forms: one pixel at a time, the whole palette
// searched, the library's rounding. The images are large enough to be split among threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <utility>

#include "image/image.h"
#include "image/ops.h"
#include "image/palette_grid.h"
#include "image/quantize.h"
#include "image/random.h"
#include "library_formats_util.h"
#include "support/test_images.h"

namespace lorvessan {
namespace {

using namespace libfmt;

// Holds slow reference versions of image operations and compares their output with the library's.
// A table entry pairs a picture builder or a ready source picture with a fast and a plain
// function; each function changes its own copy in place, and ExpectSameImage then compares size,
// depth, palette, pixel bytes and alpha. Where random numbers are drawn, the generator's final
// state is compared as well. Palette choice and scaling have no plain form here and are held to
// stored hashes instead. Both copies must start out identical, so the builders have to be
// repeatable.
uint8_t Clamp255(int v) { return uint8_t(std::clamp(v, 0, 255)); }

// Draws three numbers for each pixel, in the order red, green, blue, whatever the picture's depth.
// The fast form has to use up the generator in the same order, or the pixels and the final state
// both differ.
void PlainNoise(Image& image, int level, MsRandom& random) {
  // The cast drops the fraction towards zero. With level 60, a draw of 0 gives -30 and a draw of
  // kRandMax gives 30.
  auto offset = [&] { return int((double(random.Rand()) / MsRandom::kRandMax - 0.5) * level); };
  for (int32_t y = 0; y < int32_t(image.GetHeight()); ++y) {
    for (int32_t x = 0; x < int32_t(image.GetWidth()); ++x) {
      if (!image.IsIndexed()) {
        uint8_t* p = image.GetBits(uint32_t(y)) + size_t(x) * 3;
        // The bytes lie blue first, so counting down from 2 gives red the first draw, as in the
        // palette branch below.
        for (int k : {2, 1, 0}) p[k] = Clamp255(p[k] + offset());
        continue;
      }
      const RGBQuad before = image.GetPixelColor(x, y, false);
      RGBQuad c = before;
      c.rgbRed = Clamp255(c.rgbRed + offset());
      c.rgbGreen = Clamp255(c.rgbGreen + offset());
      c.rgbBlue = Clamp255(c.rgbBlue + offset());
      // An unchanged colour keeps its index. Looking it up again could swap the index for another
      // entry of the same colour, for example 9 for 1 in the repeated palette, and the bytes would
      // differ.
      if (!(c == before)) image.SetPixelColor(x, y, c, false);  // scans the whole palette
    }
  }
}

// The reduction's search: outwards from the colour's green level in the palette stably sorted
// by green, upwards first, keeping the first of equally near entries.
std::vector<size_t> ByGreen(const std::vector<RGBQuad>& palette) {
  // The result lists palette indices; the palette itself is not reordered, since the pixels have
  // to refer to the original positions.
  std::vector<size_t> order(palette.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Stability settles ties between entries of equal green: the lower index stands first, so the
  // upward search meets it first and the downward search meets it last.
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t c) { return palette[a].rgbGreen < palette[c].rgbGreen; });
  return order;
}
uint8_t PlainReductionNearest(const std::vector<RGBQuad>& palette, const std::vector<size_t>& order,
                              int r, int g, int b) {
  // Ends at the first entry whose green is at least g, or at the end of the list if there is none.
  size_t start = 0;
  while (start < order.size() && palette[order[start]].rgbGreen < g) ++start;
  // The largest possible distance is 3 * 255 * 255 = 195075, so the first entry considered always
  // replaces this value.
  int best = INT32_MAX;
  size_t best_index = 0;
  auto consider = [&](size_t i) {
    const RGBQuad& e = palette[order[i]];
    const int d = (e.rgbRed - r) * (e.rgbRed - r) + (e.rgbGreen - g) * (e.rgbGreen - g) +
                  (e.rgbBlue - b) * (e.rgbBlue - b);
    // The strict comparison lets the earlier entry win a tie. With greens 90 and 110, equal red
    // and blue and g = 100, both are 100 away; 110 is visited first and stays.
    if (d < best) {
      best = d;
      best_index = order[i];
    }
  };
  for (size_t i = start; i < order.size(); ++i) consider(i);
  // The test comes before the decrement, so the loop runs from start - 1 down to 0 and does
  // nothing when start is 0, although i is unsigned.
  for (size_t i = start; i-- > 0;) consider(i);
  return uint8_t(best_index);
}

// Floyd-Steinberg in screen order, serpentine, errors in sixteenths.
void PlainReduce(Image& image, const std::vector<RGBQuad>& palette, bool diffusion,
                 uint32_t bpp = 8) {
  const uint32_t w = image.GetWidth(), h = image.GetHeight();
  // The indices are collected apart from the picture, because its colours are still being read
  // while they are chosen.
  std::vector<uint8_t> index(size_t{w} * h);
  const std::vector<size_t> by_green = ByGreen(palette);
  // Each error row has a spare cell of three components at both ends, so the first and last pixels
  // can pass errors sideways without a bounds test. What lands in the spare cells is never read.
  std::vector<int> cur(3 * (size_t{w} + 2), 0), next(cur.size(), 0);
  for (uint32_t n = 0; n < h; ++n) {
    // Row 0 is the bottom of the picture, so the top row on the screen is h - 1 and the walk goes
    // downwards from there.
    const uint32_t y = h - 1 - n;
    const bool forward = (n & 1) == 0;
    // After the swap, next holds the errors of the row just used up; without clearing they would
    // be added in a second time.
    std::fill(next.begin(), next.end(), 0);
    for (uint32_t k = 0; k < w; ++k) {
      const uint32_t x = forward ? k : w - 1 - k;
      const RGBQuad c = image.GetPixelColor(int32_t(x), int32_t(y), false);
      int want[3] = {c.rgbRed, c.rgbGreen, c.rgbBlue};
      const size_t e = 3 * (size_t{x} + 1);
      // The division drops the fraction towards zero, so a gathered error of -15 changes nothing
      // and -16 takes off one. The clamped value is also the one the new error is measured from,
      // which keeps errors from growing without limit.
      if (diffusion)
        for (int ch = 0; ch < 3; ++ch) want[ch] = std::clamp(want[ch] + cur[e + ch] / 16, 0, 255);
      const uint8_t i = PlainReductionNearest(palette, by_green, want[0], want[1], want[2]);
      index[size_t{y} * w + x] = i;
      if (!diffusion) continue;
      const int have[3] = {palette[i].rgbRed, palette[i].rgbGreen, palette[i].rgbBlue};
      // On rows walked from right to left the neighbours change sides, so the largest share still
      // goes to a pixel not yet visited.
      const size_t ahead = forward ? e + 3 : e - 3, behind = forward ? e - 3 : e + 3;
      for (int ch = 0; ch < 3; ++ch) {
        const int err = want[ch] - have[ch];
        // The weights 7, 3, 5 and 1 add up to 16, so the whole error is handed on. Wanting 100 and
        // having 84 leaves 16: the shares come to 7, 3, 5 and 1 levels once divided by 16.
        cur[ahead + ch] += err * 7;
        next[behind + ch] += err * 3;
        next[e + ch] += err * 5;
        next[ahead + ch] += err;
      }
    }
    std::swap(cur, next);
  }
  Image reduced;
  // SetPixelIndex takes care of the packing, so the same loop serves 8 bits and the 4 bits that
  // ReduceToSixteen asks for.
  reduced.Create(w, h, bpp, image.GetType());
  reduced.SetPalette(palette);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      reduced.SetPixelIndex(int32_t(x), int32_t(y), index[size_t{y} * w + x]);
  image = std::move(reduced);
}

// Works backwards: each canvas pixel is turned back into the source and fetches its value there,
// so the result has no holes. True colour and its alpha are blended from four pixels; palette
// pictures take the nearest one, since a blend of indices is not a blend of colours.
void PlainRotate(Image& image, float angle) {
  // fmod keeps the sign of its first argument, so -17.3 stays negative here and becomes about
  // 342.7 on the next line.
  double degrees = std::fmod(double(angle), 360.0);
  if (degrees < 0) degrees += 360.0;
  const double theta = degrees * std::numbers::pi / 180.0;
  const double c = std::cos(theta), s = std::sin(theta);
  const double w = image.GetWidth(), h = image.GetHeight();
  // The canvas is the box around the turned picture, rounded to the nearest pixel and at least 1.
  // For 512 x 384 at 45 degrees both sides are 896 * 0.7071 + 0.5 = 634.07, which gives 634.
  const uint32_t nw = std::max<uint32_t>(1, uint32_t(std::fabs(w * c) + std::fabs(h * s) + 0.5));
  const uint32_t nh = std::max<uint32_t>(1, uint32_t(std::fabs(w * s) + std::fabs(h * c) + 0.5));
  Image out;
  out.Create(nw, nh, image.GetBpp(), image.GetType());
  if (image.IsIndexed()) {
    out.SetPalette(image.GetPalette());
    // Index 0 need not be black in the copied palette, so the corners the picture does not reach
    // are filled with the nearest entry to black.
    const uint8_t black = out.GetNearestIndex(RGBQuad{});
    for (uint32_t y = 0; y < nh; ++y)
      for (uint32_t x = 0; x < nw; ++x) out.SetPixelIndex(int32_t(x), int32_t(y), black);
  }
  if (image.AlphaIsValid()) {
    out.AlphaCreate();
    // Starting from 0 leaves the uncovered corners fully transparent; covered pixels are
    // overwritten below.
    out.AlphaSet(uint8_t{0});
  }
  const int32_t sw = int32_t(w), sh = int32_t(h);
  auto byte = [](double v) { return uint8_t(std::clamp(std::lround(v), 0L, 255L)); };
  for (uint32_t y = 0; y < nh; ++y) {
    for (uint32_t x = 0; x < nw; ++x) {
      // The offsets run from the centre of the canvas to the centre of the pixel. The matching
      // half is taken off again in sx and sy, so that whole numbers there stand for source pixel
      // centres.
      const double ox = x + 0.5 - nw / 2.0, oy = y + 0.5 - nh / 2.0;
      const double sx = ox * c - oy * s + w / 2.0 - 0.5;
      const double sy = ox * s + oy * c + h / 2.0 - 0.5;
      // The picture reaches half a pixel beyond its outermost centres. The lower edge counts as
      // inside and the upper one as outside.
      if (sx < -0.5 || sy < -0.5 || sx >= w - 0.5 || sy >= h - 0.5) continue;
      const int32_t tx = int32_t(x), ty = int32_t(y);
      if (image.IsIndexed()) {
        // sx may be exactly -0.5, which lround takes to -1, so the clamp is needed to stay in the
        // picture.
        const int32_t px = std::clamp(int32_t(std::lround(sx)), 0, sw - 1);
        const int32_t py = std::clamp(int32_t(std::lround(sy)), 0, sh - 1);
        out.SetPixelIndex(tx, ty, image.GetPixelIndex(px, py));
        if (image.AlphaIsValid()) out.AlphaSet(tx, ty, image.AlphaGet(px, py));
        continue;
      }
      // floor is needed because sx can be slightly negative: -0.3 gives x0 = -1 and fx = 0.7,
      // where a cast would give 0 and a negative weight. Both columns are then clamped to 0, which
      // repeats the edge.
      const int32_t x0 = int32_t(std::floor(sx)), y0 = int32_t(std::floor(sy));
      const double fx = sx - x0, fy = sy - y0;
      const int32_t xa = std::clamp(x0, 0, sw - 1), xb = std::clamp(x0 + 1, 0, sw - 1);
      const int32_t ya = std::clamp(y0, 0, sh - 1), yb = std::clamp(y0 + 1, 0, sh - 1);
      // Blends along x in the two rows, then between the rows, and rounds once at the end;
      // rounding the steps separately would give other bytes. The accessor is a parameter so that
      // colour bytes and alpha share the arithmetic.
      auto mix = [&](auto at) {
        return byte((at(xa, ya) * (1 - fx) + at(xb, ya) * fx) * (1 - fy) +
                    (at(xa, yb) * (1 - fx) + at(xb, yb) * fx) * fy);
      };
      uint8_t* d = out.GetBits(y) + size_t(x) * 3;
      for (int k = 0; k < 3; ++k)
        d[k] = mix([&](int32_t px, int32_t py) { return image.GetBits(uint32_t(py))[px * 3 + k]; });
      if (image.AlphaIsValid())
        out.AlphaSet(tx, ty, mix([&](int32_t px, int32_t py) { return image.AlphaGet(px, py); }));
    }
  }
  image = std::move(out);
}

// Test pictures of 512 x 384, several bands of rows.
Image Photo(bool alpha = false) {
  Image image = testing::PhotoLikeImage(512, 384);
  if (alpha) AddAlpha(image, false);
  return image;
}
Image Grey() {
  Image image = Photo();
  GrayScale(image);
  return image;
}
Image Wide() { return testing::PhotoLikeImage(1500, 120); }
Image Chosen() {
  Image image = Photo();
  image.DecreaseBpp(8, true);
  return image;
}
// Sixteen colours, each twice, and entries equally far from many colours: the ties.
std::vector<RGBQuad> RepeatedColours() {
  std::vector<RGBQuad> palette;
  for (int i = 0; i < 16; ++i) {
    // The level climbs in steps of 36 from 0 to 252 and starts again at i = 8, with green running
    // the opposite way.
    const uint8_t v = uint8_t(i % 8 * 36);
    palette.push_back(MakeRgb(v, uint8_t(255 - v), i < 8 ? 0 : 255));
  }
  // Entries 8 to 15 become copies of entries 0 to 7, so a colour can be found under more than one
  // index: 1 and 9 are both (36, 219, 0).
  for (int i = 0; i < 8; ++i) palette[size_t(8 + i)] = palette[size_t(i)];
  return palette;
}
Image Repeated(uint32_t bpp) {
  Image image = MakeIndexed(512, 384, bpp);
  std::vector<RGBQuad> palette = RepeatedColours();
  // A 4-bit palette keeps its 16 entries; an 8-bit one grows to 256 and the loop below repeats the
  // pattern, so index 17 equals index 1.
  palette.resize(size_t{1} << bpp);
  for (size_t i = 16; i < palette.size(); ++i) palette[i] = palette[i % 16];
  image.SetPalette(palette);
  return image;
}

// The size checks are fatal because the comparisons below walk both buffers and rely on equal
// sizes. A fatal failure leaves only this function, not the test that called it.
void ExpectSameImage(Image& fast, Image& plain) {
  ASSERT_EQ(fast.GetWidth(), plain.GetWidth());
  ASSERT_EQ(fast.GetHeight(), plain.GetHeight());
  EXPECT_EQ(fast.GetBpp(), plain.GetBpp());
  EXPECT_EQ(fast.GetPalette(), plain.GetPalette());
  // The whole buffer is compared, so the padding at the end of the rows has to agree too. Giving
  // both ends makes a difference in length a failure.
  EXPECT_TRUE(std::equal(fast.GetBits(), fast.GetBits() + fast.GetBufferSize(), plain.GetBits(),
                         plain.GetBits() + plain.GetBufferSize()));
  EXPECT_EQ(fast.AlphaIsValid(), plain.AlphaIsValid());
  if (fast.AlphaIsValid() && plain.AlphaIsValid()) {
    const size_t n = size_t{fast.GetWidth()} * fast.GetHeight();
    EXPECT_TRUE(
        std::equal(fast.AlphaGetPointer(), fast.AlphaGetPointer() + n, plain.AlphaGetPointer()));
  }
}

// The builder is run twice for a case, once for each form. Comparing the returned states shows
// whether the fast form drew as many numbers as the plain one, even if the pixels happen to agree.
struct Case {
  const char* name;
  Image (*input)();
  std::function<uint32_t(Image&)> fast, plain;  // the result is the generator's state, or 0
};

// Each call seeds a fresh generator with the same value, so the two forms draw the same sequence.
std::function<uint32_t(Image&)> NoiseBy(void (*noise)(Image&, int, MsRandom&), int level) {
  return [=](Image& image) {
    MsRandom random;
    random.Srand(2026);
    noise(image, level, random);
    return random.State();
  };
}
// Gives Noise the exact signature of the function pointer that NoiseBy takes.
void FastNoise(Image& image, int level, MsRandom& random) { Noise(image, level, random); }

// The palette is chosen from the picture before it is reduced, so both forms get the same one from
// equal inputs and only the mapping of the pixels is under test.
std::function<uint32_t(Image&)> Reduce(bool fast, bool diffusion, bool repeated_palette) {
  return [=](Image& image) {
    std::vector<RGBQuad> palette =
        repeated_palette ? Repeated(8).GetPalette() : ChoosePalette(image, 256);
    palette.resize(256);  // DecreaseBpp reads a full palette
    if (fast)
      image.DecreaseBpp(8, diffusion, palette.data());
    else
      PlainReduce(image, palette, diffusion);
    return 0u;
  };
}

// A palette picture (its colours unpacked row by row) to 4 bits: indices packed two to a byte.
std::function<uint32_t(Image&)> ReduceToSixteen(bool fast) {
  return [=](Image& image) {
    const std::vector<RGBQuad> palette = ChoosePalette(image, 16);
    if (fast)
      image.DecreaseBpp(4, true, palette.data());
    else
      PlainReduce(image, palette, true, 4);
    return 0u;
  };
}

// Both branches narrow the angle to float, so a value such as -17.3 carries the same rounding
// error into both forms.
std::function<uint32_t(Image&)> RotateBy(bool fast, double degrees) {
  return [=](Image& image) {
    if (fast)
      Rotate(image, float(degrees));
    else
      PlainRotate(image, float(degrees));
    return 0u;
  };
}

TEST(PlainForms, FastOperationsWriteTheSameBytes) {
  const Case cases[] = {
      {"noise on true colour", [] { return Photo(); }, NoiseBy(FastNoise, 60),
       NoiseBy(PlainNoise, 60)},
      {"noise on the grey ramp", Grey, NoiseBy(FastNoise, 40), NoiseBy(PlainNoise, 40)},
      {"noise on a chosen palette", Chosen, NoiseBy(FastNoise, 255), NoiseBy(PlainNoise, 255)},
      {"noise on repeated colours, 8 bits", [] { return Repeated(8); }, NoiseBy(FastNoise, 90),
       NoiseBy(PlainNoise, 90)},
      {"noise on repeated colours, 4 bits", [] { return Repeated(4); }, NoiseBy(FastNoise, 90),
       NoiseBy(PlainNoise, 90)},
      {"reduction with diffusion", [] { return Photo(); }, Reduce(true, true, false),
       Reduce(false, true, false)},
      {"reduction, nearest only", [] { return Photo(); }, Reduce(true, false, false),
       Reduce(false, false, false)},
      {"reduction to repeated colours", [] { return Photo(); }, Reduce(true, true, true),
       Reduce(false, true, true)},
      {"reduction of a palette picture to 4 bits", Chosen, ReduceToSixteen(true),
       ReduceToSixteen(false)},
      {"reduction of a small picture", [] { return testing::PhotoLikeImage(37, 23, 6); },
       Reduce(true, true, false), Reduce(false, true, false)},
      {"rotation of true colour with alpha", [] { return Photo(true); }, RotateBy(true, 30),
       RotateBy(false, 30)},
      {"rotation the other way", [] { return Photo(); }, RotateBy(true, -17.3),
       RotateBy(false, -17.3)},
      {"rotation of a palette picture", Chosen, RotateBy(true, 211), RotateBy(false, 211)},
      {"rotation of 4 bits", [] { return Repeated(4); }, RotateBy(true, 45), RotateBy(false, 45)},
      // Wide enough that whole strips of the canvas lie outside the picture, at angles where a
      // side of the turned picture is nearly level or upright.
      {"rotation of a wide picture by a little", Wide, RotateBy(true, 0.01), RotateBy(false, 0.01)},
      {"rotation of a wide picture near upright", Wide, RotateBy(true, 89.99),
       RotateBy(false, 89.99)},
      {"rotation of a wide picture past upright", Wide, RotateBy(true, 90.5),
       RotateBy(false, 90.5)},
      {"rotation of a wide picture near half a turn", Wide, RotateBy(true, 179.9),
       RotateBy(false, 179.9)},
      {"rotation of a wide picture by 30", Wide, RotateBy(true, 30), RotateBy(false, 30)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Image fast = c.input(), plain = c.input();
    // Runs both forms before the pictures are compared; the order of the two calls does not
    // matter, as they share no picture or generator.
    EXPECT_EQ(c.fast(fast), c.plain(plain));
    ExpectSameImage(fast, plain);
  }
}

// The plain forms of the whole-picture operations: every pixel read and written through the
// image's own accessors.
Image PlainNew(const Image& like, uint32_t width, uint32_t height, uint32_t bpp) {
  // The palette is carried over only when the depth stays the same. The alpha layer is created but
  // not filled with the old values, so callers have to copy alpha for each pixel.
  Image out;
  out.Create(width, height, bpp, like.GetType());
  if (bpp == like.GetBpp() && like.IsIndexed()) out.SetPalette(like.GetPalette());
  if (like.AlphaIsValid()) out.AlphaCreate();
  return out;
}

void PlainGrey(Image& image) {
  // A picture that is already the 8-bit grey ramp is left untouched.
  if (image.GetBpp() == 8 && image.IsGrayScale()) return;
  Image grey = PlainNew(image, image.GetWidth(), image.GetHeight(), 8);
  // Needed even for 8-bit sources, because PlainNew has just given those the old colour palette.
  grey.SetGrayPalette();
  for (int32_t y = 0; y < int32_t(image.GetHeight()); ++y)
    for (int32_t x = 0; x < int32_t(image.GetWidth()); ++x) {
      const RGBQuad c = image.GetPixelColor(x, y, false);
      // The weights add up to 1000, so white stays 255. The fraction is dropped: (100, 200, 50)
      // gives 153000 / 1000 = 153.
      grey.SetPixelIndex(x, y,
                         uint8_t((c.rgbRed * 299 + c.rgbGreen * 587 + c.rgbBlue * 114) / 1000));
      // This also runs for pictures without an alpha layer, so both accessors have to cope with a
      // missing one.
      grey.AlphaSet(x, y, image.AlphaGet(x, y));
    }
  image = std::move(grey);
}

void PlainTrueColour(Image& image) {
  if (image.GetBpp() == 24) return;
  Image out = PlainNew(image, image.GetWidth(), image.GetHeight(), 24);
  for (int32_t y = 0; y < int32_t(image.GetHeight()); ++y)
    for (int32_t x = 0; x < int32_t(image.GetWidth()); ++x) {
      out.SetPixelColor(x, y, image.GetPixelColor(x, y, false));
      out.AlphaSet(x, y, image.AlphaGet(x, y));
    }
  image = std::move(out);
}

// Every colour component through f: the palette of an indexed picture (its indices for the grey
// ramp when asked), the pixels of a true-colour one.
void PlainComponents(Image& image, const std::function<uint8_t(uint8_t)>& f, bool grey_indices) {
  // On the grey ramp an index is its own level, so changing the indices keeps the ramp palette: a
  // negative turns index 10 into 245. Changing the palette instead would show the same picture in
  // different bytes.
  if (grey_indices && image.IsGrayScale()) {
    for (int32_t y = 0; y < int32_t(image.GetHeight()); ++y)
      for (int32_t x = 0; x < int32_t(image.GetWidth()); ++x)
        image.SetPixelIndex(x, y, f(image.GetPixelIndex(x, y)));
    return;
  }
  if (image.IsIndexed()) {
    std::vector<RGBQuad> palette = image.GetPalette();
    for (RGBQuad& c : palette) c = MakeRgb(f(c.rgbRed), f(c.rgbGreen), f(c.rgbBlue));
    image.SetPalette(palette);
    return;
  }
  for (int32_t y = 0; y < int32_t(image.GetHeight()); ++y)
    for (int32_t x = 0; x < int32_t(image.GetWidth()); ++x) {
      const RGBQuad c = image.GetPixelColor(x, y, false);
      image.SetPixelColor(x, y, MakeRgb(f(c.rgbRed), f(c.rgbGreen), f(c.rgbBlue)));
    }
}

// The new picture's pixel (x, y) is the source's pixel source_of(x, y), alpha too.
void PlainPlace(Image& image, uint32_t width, uint32_t height,
                const std::function<std::pair<int32_t, int32_t>(int32_t, int32_t)>& source_of) {
  // Walking over the target gives each new pixel exactly one source, and size and position can
  // change together. Source positions outside the picture are passed on as they are, which the
  // canvas operation makes use of.
  Image out = PlainNew(image, width, height, image.GetBpp());
  for (int32_t y = 0; y < int32_t(height); ++y)
    for (int32_t x = 0; x < int32_t(width); ++x) {
      const auto [sx, sy] = source_of(x, y);
      if (image.IsIndexed())
        out.SetPixelIndex(x, y, image.GetPixelIndex(sx, sy));
      else
        out.SetPixelColor(x, y, image.GetPixelColor(sx, sy, false));
      out.AlphaSet(x, y, image.AlphaGet(sx, sy));
    }
  image = std::move(out);
}

// value(window) for every component of the picture, window its 3 x 3 neighbourhood (row below
// first), edges repeated; palette pictures other than the grey ramp in true colour first.
void PlainFilter(Image& image, const std::function<uint8_t(std::array<uint8_t, 9>)>& value) {
  // Indices of a colour palette have no order that could be averaged or sorted, so such pictures
  // are filtered by component and end up in true colour.
  if (image.IsIndexed() && !image.IsGrayScale()) PlainTrueColour(image);
  // The neighbours must be read from an untouched copy, otherwise pixels already filtered would
  // feed into the next ones.
  const Image source = image;
  const int32_t w = int32_t(image.GetWidth()), h = int32_t(image.GetHeight());
  const bool grey = image.IsIndexed();
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      uint8_t result[3];
      for (int c = 0; c < (grey ? 1 : 3); ++c) {
        std::array<uint8_t, 9> window;
        for (int r = 0; r < 3; ++r)
          for (int k = 0; k < 3; ++k) {
            const int32_t sx = std::clamp(x + k - 1, 0, w - 1),
                          sy = std::clamp(y + r - 1, 0, h - 1);
            const RGBQuad q = source.GetPixelColor(sx, sy, false);
            // The window is filled row by row, so entry 4 is the pixel itself. Components are
            // numbered blue, green, red to match the order in which RGBQuad is filled below.
            window[size_t(3 * r + k)] = grey     ? source.GetPixelIndex(sx, sy)
                                        : c == 0 ? q.rgbBlue
                                        : c == 1 ? q.rgbGreen
                                                 : q.rgbRed;
          }
        result[c] = value(window);
      }
      if (grey)
        image.SetPixelIndex(x, y, result[0]);
      else
        image.SetPixelColor(x, y, RGBQuad{result[0], result[1], result[2], 0});
    }
}

// Unlike Case, the functions return nothing, as no generator state has to be compared for these
// operations.
struct WholePictureOp {
  const char* name;
  std::function<void(Image&)> fast, plain;
};

// Odd widths, so that rows are padded, and some bands of rows.
constexpr uint32_t kOddWidth = 1021, kOddHeight = 389;
struct Input {
  const char* name;
  std::function<Image()> make;
};
std::vector<Input> WholePictureInputs() {
  return {
      {"true colour with alpha",
       [] {
         // 1021 pixels take 3063 bytes, so each row ends in one padding byte.
         Image image = testing::PhotoLikeImage(kOddWidth, kOddHeight);
         AddAlpha(image, false);
         return image;
       }},
      {"grey ramp",
       [] {
         Image image = testing::PhotoLikeImage(kOddWidth, kOddHeight, 2);
         GrayScale(image);
         return image;
       }},
      {"chosen palette",
       [] {
         Image image = testing::PhotoLikeImage(kOddWidth, kOddHeight, 3);
         image.DecreaseBpp(8, true);
         return image;
       }},
      {"4 bits with alpha",
       [] {
         // At two indices to a byte, the odd width leaves the last pixel byte of each row half
         // used.
         Image image = MakeIndexed(kOddWidth, kOddHeight, 4);
         AddAlpha(image, true);
         return image;
       }},
      {"1 bit", [] { return MakeIndexed(kOddWidth, kOddHeight, 1); }},
      {"noise", [] { return testing::NoiseImage(kOddWidth, kOddHeight, 24, 9, 0, 256); }},
      {"narrow grey noise",
       [] {
         Image image = testing::NoiseImage(19, 4001, 8, 11, 0, 256);
         // With the ramp as palette the random bytes become grey levels, so the picture takes the
         // grey paths of the operations.
         image.SetGrayPalette();
         return image;
       }},
      {"short palette",
       [] {
         Image image = MakeIndexed(kOddWidth, kOddHeight, 8);
         std::vector<RGBQuad> palette = image.GetPalette();
         palette.resize(200);  // the indices past it read as black
         image.SetPalette(palette);
         return image;
       }},
  };
}

std::vector<WholePictureOp> WholePictureOps() {
  using Source = std::pair<int32_t, int32_t>;
  // Builds a plain operation from two rules: the new size from the old one, and the source of each
  // new pixel. The old size is read before PlainPlace replaces the picture, since the source rule
  // needs it.
  auto place = [](auto size, auto source_of) {
    return [=](Image& image) {
      const int32_t w = int32_t(image.GetWidth()), h = int32_t(image.GetHeight());
      const auto [nw, nh] = size(w, h);
      PlainPlace(image, uint32_t(nw), uint32_t(nh),
                 [=](int32_t x, int32_t y) { return source_of(w, h, x, y); });
    };
  };
  auto same = [](int32_t w, int32_t h) { return std::pair{w, h}; };
  auto swapped = [](int32_t w, int32_t h) { return std::pair{h, w}; };
  const auto gamma = [](uint8_t c) {
    // The cast drops the fraction, so the small addition keeps a power that comes out a hair below
    // a whole number from losing a full level.
    return uint8_t(std::clamp(255.0 * std::pow(c / 255.0, 1 / 1.25) + 1e-7, 0.0, 255.0));
  };
  return {
      {"greyscale", [](Image& i) { GrayScale(i); }, PlainGrey},
      {"true colour", [](Image& i) { i.IncreaseBpp(24); }, PlainTrueColour},
      {"negative", [](Image& i) { Negative(i); },
       [](Image& i) {
         PlainComponents(
             i, [](uint8_t c) { return uint8_t(255 - c); }, true);
       }},
      {"gamma", [](Image& i) { Gamma(i, 1.25f); },
       [=](Image& i) { PlainComponents(i, gamma, false); }},
      {"brightness", [](Image& i) { Brightness(i, -37); },
       [](Image& i) {
         PlainComponents(
             i, [](uint8_t c) { return Clamp255(c - 37); }, false);
       }},
      {"turn right", [](Image& i) { RotateRight(i); },
       place(swapped,
             [](int32_t w, int32_t, int32_t x, int32_t y) {
               // The target is h wide and w high. With rows counted from the bottom, its lower
               // left pixel (0, 0) comes from (w - 1, 0), the lower right corner, as in a
               // clockwise turn.
               return Source{w - 1 - y, x};
             })},
      {"turn left", [](Image& i) { RotateLeft(i); },
       place(swapped,
             [](int32_t, int32_t h, int32_t x, int32_t y) {
               // Here the lower left pixel of the target comes from (0, h - 1), the upper left
               // corner of the source.
               return Source{y, h - 1 - x};
             })},
      {"half turn", [](Image& i) { Rotate(i, 180.0f); },
       place(same,
             [](int32_t w, int32_t h, int32_t x, int32_t y) {
               return Source{w - 1 - x, h - 1 - y};
             })},
      {"mirror", [](Image& i) { Mirror(i); },
       place(same,
             [](int32_t w, int32_t, int32_t x, int32_t y) {
               return Source{w - 1 - x, y};
             })},
      {"crop", [](Image& i) { Crop(i, 3, 7, i.GetWidth() - 5, i.GetHeight() - 9); },
       place(
           [](int32_t w, int32_t h) {
             return std::pair{w - 5, h - 9};
           },
           [](int32_t, int32_t, int32_t x, int32_t y) {
             return Source{x + 3, y + 7};
           })},
      {"copy",
       [](Image& i) {
         const Image copy(i);
         i = Image(copy);
       },
       [](Image&) {}},
      {"canvas", [](Image& i) { PlaceOnCanvas(i, i.GetWidth() + 9, i.GetHeight() + 4, 5, 3); },
       [](Image& i) {
         const int32_t w = int32_t(i.GetWidth()), h = int32_t(i.GetHeight());
         const RGBQuad black{};
         const uint8_t black_index = i.IsIndexed() ? i.GetNearestIndex(black) : 0;
         const Image source = i;
         // Puts the old pixel (0, 0) at (5, 3). Border pixels ask for positions outside the
         // source, such as (-5, -3), and are dealt with in the loop below.
         PlainPlace(i, uint32_t(w + 9), uint32_t(h + 4), [](int32_t x, int32_t y) {
           return Source{x - 5, y - 3};
         });
         for (int32_t y = 0; y < h + 4; ++y)
           for (int32_t x = 0; x < w + 9; ++x) {
             // Only the border gets past this line. Indexed pictures need the black index written
             // there; in true colour only alpha is set, so the black has to come from
             // GetPixelColor for positions outside the picture.
             if (x >= 5 && x < w + 5 && y >= 3 && y < h + 3) continue;
             if (i.IsIndexed()) i.SetPixelIndex(x, y, black_index);
             i.AlphaSet(x, y, 0);
           }
       }},
      {"median", [](Image& i) { Median3x3(i); },
       [](Image& i) {
         PlainFilter(i, [](std::array<uint8_t, 9> w) {
           std::sort(w.begin(), w.end());
           // The fifth of nine sorted values is the median.
           return w[4];
         });
       }},
      {"blur", [](Image& i) { Blur3x3(i); },
       [](Image& i) {
         PlainFilter(i, [](std::array<uint8_t, 9> w) {
           // The weights add up to 16 and the 8 rounds to the nearest level, halves upwards. Nine
           // values of 255 give 4088 / 16 = 255, so the result always fits a byte.
           return uint8_t((w[0] + 2 * w[1] + w[2] + 2 * w[3] + 4 * w[4] + 2 * w[5] + w[6] +
                           2 * w[7] + w[8] + 8) /
                          16);
         });
       }},
  };
}

TEST(PlainForms, WholePictureOperationsWriteTheSameBytes) {
  for (const Input& input : WholePictureInputs()) {
    // Each source is built once and then copied for every operation, so one operation's changes
    // cannot reach the next.
    const Image source = input.make();
    for (const WholePictureOp& op : WholePictureOps()) {
      SCOPED_TRACE(std::string(input.name) + ", " + op.name);
      Image fast = source, plain = source;
      op.fast(fast);
      op.plain(plain);
      ExpectSameImage(fast, plain);
    }
  }
}

TEST(PlainForms, SquaredDifferencesAreExactWhateverTheSplit) {
  // Long enough for several bands, lengths that end mid-chunk, and the widest differences.
  const Image a = testing::NoiseImage(1531, 1021, 24, 5, 0, 256);
  Image b = testing::NoiseImage(1531, 1021, 24, 6, 0, 256);
  // Noise against a run of 255 gives differences up to 255; beyond the first 1 << 20 bytes, noise
  // meets noise again.
  std::fill_n(b.GetBits(), 1 << 20, uint8_t{255});
  for (size_t n : {size_t{0}, size_t{1}, size_t{17}, size_t{65537}, (size_t{1} << 20) + 3,
                   a.GetBufferSize()}) {
    uint64_t plain = 0;
    for (size_t i = 0; i < n; ++i) {
      // Widening first allows a negative difference; its square is positive again before the
      // unsigned cast. A length of 0 skips the loop and expects a sum of 0.
      const int64_t d = int64_t{a.GetBits()[i]} - b.GetBits()[i];
      plain += uint64_t(d * d);
    }
    EXPECT_EQ(SumSquaredDifferences(a.GetBits(), b.GetBits(), n), plain) << n;
  }
}

// Wu's quantiser counts its histogram in bands of rows; the palettes it chooses are those it
// has always chosen, for a true-colour picture and for one read through its palette.
TEST(PlainForms, ChosenPalettesStayTheSame) {
  // Folds in the components in palette order, so the same colours in another order also change the
  // hash. The unsigned product wraps by rule, which makes the value repeatable.
  auto fnv = [](const std::vector<RGBQuad>& palette) {
    uint64_t h = 14695981039346656037ull;
    for (const RGBQuad& c : palette)
      for (uint8_t v : {c.rgbRed, c.rgbGreen, c.rgbBlue}) h = (h ^ v) * 1099511628211ull;
    return h;
  };
  const Image photo = testing::PhotoLikeImage(kOddWidth, kOddHeight, 4);
  Image reduced = photo;
  reduced.DecreaseBpp(8, true);
  const struct {
    // Points at the local pictures above, which outlive the loop that uses them.
    const Image* image;
    uint32_t colours;
    size_t size;
    uint64_t hash;
  } cases[] = {
      {&photo, 256, 256, 0x4c8f2b68b48da885ull},
      {&photo, 7, 7, 0x3b4762e78ec4eeb1ull},
      {&reduced, 16, 16, 0x717ebc8aec7425bdull},
  };
  for (const auto& c : cases) {
    const std::vector<RGBQuad> palette = ChoosePalette(*c.image, c.colours);
    EXPECT_EQ(palette.size(), c.size) << c.colours;
    EXPECT_EQ(fnv(palette), c.hash) << c.colours;
  }
}

// Scaling runs both its passes in bands of rows; the pictures are those it has always made.
TEST(PlainForms, ScaledPicturesStayTheSame) {
  auto fnv = [](const Image& image) {
    uint64_t h = 14695981039346656037ull;
    // Covers the whole buffer, so the padding bytes must be repeatable as well as the pixels.
    for (size_t i = 0; i < image.GetBufferSize(); ++i)
      h = (h ^ image.GetBits()[i]) * 1099511628211ull;
    return h;
  };
  const Image photo = testing::PhotoLikeImage(kOddWidth, kOddHeight, 5);
  Image scaled = photo, thumbnail = photo, grey = photo;
  // Width shrinks from 1021 to 613 while height grows from 389 to 1100; the grey case below does
  // the reverse, so both directions are scaled down and up.
  ASSERT_TRUE(Resample2(scaled, 613, 1100));
  ASSERT_TRUE(Thumbnail(thumbnail, 150, 150, MakeRgb(0, 0, 0)));
  ASSERT_TRUE(GrayScale(grey) && Resample2(grey, 2039, 97));
  EXPECT_EQ(fnv(scaled), 0x672358fcf1bcc22bull);
  EXPECT_EQ(fnv(thumbnail), 0x60b0d63c61265b66ull);
  EXPECT_EQ(fnv(grey), 0x2419f8cfbb903c2bull);
}

// Every fifth level on each axis, against the scan of the whole palette, ties included.
TEST(PaletteGrid, NearestIsTheLowestOfTheNearestIndices) {
  for (const Image& image : {Chosen(), Repeated(8)}) {
    PaletteGrid grid(image.GetPalette());
    // Mismatches are counted and reported once, as 52 levels on each axis make 140,608 colours for
    // each palette.
    int wrong = 0;
    for (int r = 0; r < 256; r += 5)
      for (int g = 0; g < 256; g += 5)
        for (int b = 0; b < 256; b += 5) {
          const RGBQuad c = MakeRgb(uint8_t(r), uint8_t(g), uint8_t(b));
          // In the repeated palette each colour stands under 32 indices, so a grid that returned
          // any but the one GetNearestIndex picks would be counted here.
          wrong += grid.Nearest(c.rgbRed, c.rgbGreen, c.rgbBlue) != image.GetNearestIndex(c);
        }
    EXPECT_EQ(wrong, 0);
  }
}

// Equal states mean that the numbers drawn afterwards agree too. The counts include 0, where the
// state must not move.
TEST(MsRandom, DiscardMovesOnAsTheCallsWould) {
  for (uint64_t count : {0u, 1u, 2u, 3u, 1000u, 98765u}) {
    MsRandom stepped, jumped;
    stepped.Srand(77);
    jumped.Srand(77);
    for (uint64_t i = 0; i < count; ++i) stepped.Rand();
    jumped.Discard(count);
    EXPECT_EQ(jumped.State(), stepped.State()) << count;
  }
}

}  // namespace
}  // namespace lorvessan
