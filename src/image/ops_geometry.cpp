// Geometry: quarter turns, free rotation, scaling, thumbnails and the channel split.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>
#include <utility>
#include <vector>

#include "image/metadata.h"
#include "image/ops.h"
#include "image/row_bands.h"

namespace lorvessan {

namespace {

// A fresh image of the same kind (bpp, palette, type, quality) and another size or layout.
// The camera's thumbnail goes: it shows the picture as it was before.
bool CreateLike(const Image& like, uint32_t width, uint32_t height, Image& out) {
  if (!out.Create(width, height, like.GetBpp(), like.GetType())) return false;
  if (like.IsIndexed()) out.SetPalette(like.GetPalette());
  out.SetJpegQuality(like.GetJpegQuality());
  out.SetMetadata(like.GetMetadata());
  DropExifThumbnail(out.GetMetadata());
  return true;
}

// Copies pixel (sx, sy) of src to (dx, dy) of dst, both of the same bpp, library coordinates.
void CopyPixel(const Image& src, int32_t sx, int32_t sy, Image& dst, int32_t dx, int32_t dy) {
  if (src.GetBpp() == 24) {
    const uint8_t* s = src.GetBits(uint32_t(sy)) + size_t(sx) * 3;
    uint8_t* d = dst.GetBits(uint32_t(dy)) + size_t(dx) * 3;
    d[0] = s[0];
    d[1] = s[1];
    d[2] = s[2];
  } else {
    dst.SetPixelIndex(dx, dy, src.GetPixelIndex(sx, sy));
  }
}

// Where pixel (x, y) of a turned, mirrored or cropped picture comes from: column
// x0 + xx * x + xy * y and row y0 + yx * x + yy * y of the source, every factor -1, 0 or 1.
struct Placement {
  int32_t x0, xx, xy, y0, yx, yy;
};

// Rows first .. end of a plane of `size`-byte pixels placed as `at` says. A new row that reads
// one source row is a copy or a reversal; a quarter turn reads a column for each new row, so it
// goes in square tiles, whose source rows stay in the cache while the tile is read.
void PlaceRows(const uint8_t* from, size_t from_stride, uint8_t* to, size_t to_stride, size_t size,
               uint32_t width, uint32_t first, uint32_t end, const Placement& at) {
  const ptrdiff_t step =
      ptrdiff_t(at.xx) * ptrdiff_t(size) + ptrdiff_t(at.yx) * ptrdiff_t(from_stride);
  auto source_row = [&](uint32_t y) {  // the source of the row's pixel 0
    const int64_t sx = at.x0 + int64_t{at.xy} * y, sy = at.y0 + int64_t{at.yy} * y;
    return from + sy * ptrdiff_t(from_stride) + sx * ptrdiff_t(size);
  };
  auto copy = [size](uint8_t* d, const uint8_t* s) {
    if (size == 1) {
      *d = *s;
    } else {
      d[0] = s[0];
      d[1] = s[1];
      d[2] = s[2];
    }
  };
  if (at.yx == 0) {
    for (uint32_t y = first; y < end; ++y) {
      const uint8_t* s = source_row(y);
      uint8_t* d = to + size_t{y} * to_stride;
      if (at.xx == 1) {
        std::memcpy(d, s, size_t{width} * size);
      } else {
        for (uint32_t x = 0; x < width; ++x, d += size, s += step) copy(d, s);
      }
    }
    return;
  }
  constexpr uint32_t kTile = 64;
  for (uint32_t ty = first; ty < end; ty += kTile) {
    const uint32_t tile_end = std::min(end, ty + kTile);
    for (uint32_t tx = 0; tx < width; tx += kTile) {
      const uint32_t count = std::min(width - tx, kTile);
      for (uint32_t y = ty; y < tile_end; ++y) {
        const uint8_t* s = source_row(y) + ptrdiff_t(tx) * step;
        uint8_t* d = to + size_t{y} * to_stride + size_t{tx} * size;
        if (size == 1) {
          for (uint32_t i = 0; i < count; ++i) d[i] = s[ptrdiff_t(i) * step];
        } else {
          for (uint32_t i = 0; i < count; ++i, d += 3, s += step) copy(d, s);
        }
      }
    }
  }
}

// Builds the new picture from the placement of each new pixel, bands of rows on their own
// threads. Pixels of a byte or more and the alpha layer are copied in place; 1- and 4-bit
// pixels one at a time, every new row owned by one band so its shared bytes are too.
bool Remap(Image& image, uint32_t new_width, uint32_t new_height, const Placement& at) {
  if (!image.IsValid()) return false;
  Image out;
  if (!CreateLike(image, new_width, new_height, out)) {
    image.SetLastError(out.GetLastError());
    return false;
  }
  const bool alpha = image.AlphaIsValid();
  if (alpha) out.AlphaCreate();
  const uint32_t bpp = image.GetBpp();
  const uint8_t* from = image.GetBits();
  uint8_t* to = out.GetBits();
  ForEachRowBand(new_height, new_width, [&](uint32_t first, uint32_t end) {
    if (bpp >= 8) {
      PlaceRows(from, image.GetEffWidth(), to, out.GetEffWidth(), bpp / 8, new_width, first, end,
                at);
    } else {
      for (uint32_t y = first; y < end; ++y) {
        for (uint32_t x = 0; x < new_width; ++x) {
          const int32_t sx = at.x0 + at.xx * int32_t(x) + at.xy * int32_t(y);
          const int32_t sy = at.y0 + at.yx * int32_t(x) + at.yy * int32_t(y);
          out.SetPixelIndex(int32_t(x), int32_t(y), image.GetPixelIndex(sx, sy));
        }
      }
    }
    if (alpha)
      PlaceRows(image.AlphaGetPointer(), image.GetWidth(), out.AlphaGetPointer(), new_width, 1,
                new_width, first, end, at);
  });
  image = std::move(out);
  return true;
}

bool Rotate180(Image& image) {
  const int32_t w = int32_t(image.GetWidth()), h = int32_t(image.GetHeight());
  return Remap(image, image.GetWidth(), image.GetHeight(), {w - 1, -1, 0, h - 1, 0, -1});
}

// Per output index along one axis: the first source index and the weights from there on.
struct Taps {
  int32_t first = 0;
  std::vector<float> weights;
};

// Keys' cubic with a = -0.5 (Catmull-Rom).
float Cubic(float t) {
  t = std::fabs(t);
  if (t < 1.0f) return (1.5f * t - 2.5f) * t * t + 1.0f;
  if (t < 2.0f) return ((-0.5f * t + 2.5f) * t - 4.0f) * t + 2.0f;
  return 0.0f;
}

std::vector<Taps> AxisTaps(uint32_t from, uint32_t to) {
  std::vector<Taps> taps(to);
  if (to == from) {
    for (uint32_t i = 0; i < to; ++i) taps[i] = {int32_t(i), {1.0f}};
  } else if (to < from) {
    // Shrinking: each output pixel averages the source pixels it covers, by covered length.
    const double scale = double(from) / to;
    for (uint32_t i = 0; i < to; ++i) {
      const double begin = i * scale, end = (i + 1) * scale;
      const int32_t first = int32_t(std::floor(begin));
      const int32_t last = std::min(int32_t(std::ceil(end)) - 1, int32_t(from) - 1);
      Taps& t = taps[i];
      t.first = first;
      for (int32_t s = first; s <= last; ++s) {
        double covered = std::min<double>(end, s + 1) - std::max<double>(begin, s);
        t.weights.push_back(float(covered / scale));
      }
    }
  } else {
    // Growing: bicubic through the four nearest source pixels, edges repeated.
    const double scale = double(from) / to;
    for (uint32_t i = 0; i < to; ++i) {
      const double centre = (i + 0.5) * scale - 0.5;
      const int32_t base = int32_t(std::floor(centre));
      Taps& t = taps[i];
      t.first = std::clamp(base - 1, 0, int32_t(from) - 1);
      const int32_t last = std::clamp(base + 2, 0, int32_t(from) - 1);
      t.weights.assign(size_t(last - t.first + 1), 0.0f);
      for (int32_t k = base - 1; k <= base + 2; ++k) {
        const int32_t s = std::clamp(k, 0, int32_t(from) - 1);
        t.weights[size_t(s - t.first)] += Cubic(float(centre - k));
      }
    }
  }
  return taps;
}

// Scales a plane of `channels` interleaved bytes per pixel, horizontally then vertically.
void ResamplePlane(const uint8_t* src, size_t src_stride, uint32_t sw, uint32_t sh, int channels,
                   uint8_t* dst, size_t dst_stride, uint32_t dw, uint32_t dh) {
  const std::vector<Taps> across = AxisTaps(sw, dw);
  const std::vector<Taps> down = AxisTaps(sh, dh);
  const size_t mid_stride = size_t(dw) * channels;
  std::vector<float> mid(mid_stride * sh);
  // Both passes in bands of rows: every value is worked out as a single pass would.
  ForEachRowBand(sh, uint64_t{sw} + dw, [&](uint32_t first, uint32_t end) {
    for (uint32_t y = first; y < end; ++y) {
      const uint8_t* in = src + y * src_stride;
      float* out = mid.data() + y * mid_stride;
      for (uint32_t x = 0; x < dw; ++x) {
        const Taps& t = across[x];
        for (int c = 0; c < channels; ++c) {
          float v = 0.0f;
          for (size_t k = 0; k < t.weights.size(); ++k)
            v += t.weights[k] * in[(size_t(t.first) + k) * channels + c];
          out[size_t(x) * channels + c] = v;
        }
      }
    }
  });
  // An output row reads sh / dh rows of the middle plane when shrinking.
  ForEachRowBand(dh, uint64_t{dw} * std::max<uint32_t>(1, sh / dh),
                 [&](uint32_t first, uint32_t end) {
                   std::vector<float> row(mid_stride);
                   for (uint32_t y = first; y < end; ++y) {
                     const Taps& t = down[y];
                     std::fill(row.begin(), row.end(), 0.0f);
                     for (size_t k = 0; k < t.weights.size(); ++k) {
                       const float* in = mid.data() + (size_t(t.first) + k) * mid_stride;
                       const float w = t.weights[k];
                       for (size_t i = 0; i < mid_stride; ++i) row[i] += w * in[i];
                     }
                     uint8_t* out = dst + y * dst_stride;
                     for (size_t i = 0; i < mid_stride; ++i)
                       out[i] = uint8_t(std::clamp(std::lround(row[i]), 0L, 255L));
                   }
                 });
}

uint8_t BackgroundIndex(const Image& image, RGBQuad colour) {
  return image.IsIndexed() ? image.GetNearestIndex(colour) : 0;
}

void Fill(Image& image, RGBQuad colour) {
  if (image.IsIndexed()) {
    const uint8_t index = BackgroundIndex(image, colour);
    ForEachRowBand(image.GetHeight(), image.GetWidth(), [&](uint32_t first, uint32_t end) {
      for (int32_t y = int32_t(first); y < int32_t(end); ++y)
        for (int32_t x = 0; x < int32_t(image.GetWidth()); ++x) image.SetPixelIndex(x, y, index);
    });
    return;
  }
  for (uint32_t y = 0; y < image.GetHeight(); ++y) {
    uint8_t* p = image.GetBits(y);
    for (uint32_t x = 0; x < image.GetWidth(); ++x, p += 3) {
      p[0] = colour.rgbBlue;
      p[1] = colour.rgbGreen;
      p[2] = colour.rgbRed;
    }
  }
}

// The free rotation, one row of the new canvas at a time, so that bands of rows can run on
// their own threads. Every figure is worked out with the same operations in the same order as
// the per-pixel formula, so the picture is the same to the byte. A row goes in strips of a
// fixed length: the source positions of a whole strip are a loop the compiler vectorises, and
// the pixels a strip reads lie close together in the source, where a whole row reads a
// diagonal across all of it.
class FreeRotation {
 public:
  FreeRotation(const Image& src, Image& out, double c, double s)
      : src_(src),
        out_(out),
        c_(c),
        s_(s),
        w_(src.GetWidth()),
        h_(src.GetHeight()),
        half_w_(w_ / 2.0),
        half_h_(h_ / 2.0),
        half_nw_(out.GetWidth() / 2.0),
        half_nh_(out.GetHeight() / 2.0) {}

  /// About what row y costs: the positions worked out, and the pixels that may be drawn.
  double RowWork(uint32_t y) const {
    const auto [from, to] = ColumnsThatMayBeInside(y);
    return 16.0 + double(to - from);
  }

  void Rows(uint32_t first, uint32_t end) const {
    Strip strip;
    const uint32_t width = out_.GetWidth();
    std::vector<std::pair<uint32_t, uint32_t>> spans(end - first);
    for (uint32_t y = first; y < end; ++y) spans[y - first] = ColumnsThatMayBeInside(y);
    for (uint32_t left = 0; left < width; left += kStrip) {
      const uint32_t count = std::min(width - left, kStrip);
      for (uint32_t y = first; y < end; ++y) {
        // Nearly half of a turned canvas lies outside the picture: whole strips there are
        // skipped, the pixels near the edges still take the test below.
        const auto [from, to] = spans[y - first];
        if (to <= left || from >= left + count) continue;
        SourcePositions(y, left, strip);
        if (src_.GetBpp() == 24)
          SmoothRow(y, left, count, strip);
        else
          NearestRow(y, left, count, strip);
      }
    }
  }

 private:
  static constexpr uint32_t kStrip = 256;
  // The source positions of one strip; those past the canvas's right edge are worked out
  // too and never used.
  struct Strip {
    double x[kStrip], y[kStrip];
  };

  void SourcePositions(uint32_t y, uint32_t left, Strip& strip) const {
    // Library rows run upwards, so a clockwise turn on screen is clockwise here too.
    const double oy = y + 0.5 - half_nh_;
    const double oy_s = oy * s_, oy_c = oy * c_;
    const double first_column = left;
    for (uint32_t i = 0; i < kStrip; ++i) {
      const double ox = (first_column + i) + 0.5 - half_nw_;
      strip.x[i] = ox * c_ - oy_s + half_w_ - 0.5;
      strip.y[i] = ox * s_ + oy_c + half_h_ - 0.5;
    }
  }

  // The columns of row y whose source position may lie inside the picture, as [first, end),
  // widened by two columns on each side so that rounding can only make the span too wide; the
  // test of each pixel decides.
  std::pair<uint32_t, uint32_t> ColumnsThatMayBeInside(uint32_t y) const {
    const double oy = y + 0.5 - half_nh_;
    double lo = -1e300, hi = 1e300;  // of ox
    // a * ox + k must lie in [-0.5, limit - 0.5).
    auto keep = [&](double a, double k, double limit) {
      if (a == 0) {
        if (k < -0.5 || k >= limit - 0.5) lo = 1, hi = 0;
        return;
      }
      double u = (-0.5 - k) / a, v = (limit - 0.5 - k) / a;
      if (u > v) std::swap(u, v);
      lo = std::max(lo, u);
      hi = std::min(hi, v);
    };
    keep(c_, -oy * s_ + half_w_ - 0.5, w_);
    keep(s_, oy * c_ + half_h_ - 0.5, h_);
    const double width = out_.GetWidth();
    if (!(lo <= hi)) return {0, 0};
    // Column X has ox = X + 0.5 - half_nw.
    const double first = std::clamp(std::floor(lo - 0.5 + half_nw_) - 2, 0.0, width);
    const double end = std::clamp(std::ceil(hi - 0.5 + half_nw_) + 3, 0.0, width);
    return {uint32_t(first), uint32_t(end)};
  }

  bool Inside(double x, double y) const {
    return !(x < -0.5 || y < -0.5 || x >= w_ - 0.5 || y >= h_ - 0.5);
  }

  // floor(v) for v >= -0.5, without a call.
  static int32_t Floor(double v) {
    const int32_t t = int32_t(v);
    return t - int32_t(v < t);
  }
  // lround(v) for v >= 0. From 0.5 on, v + 0.5 is exact or else rounds without crossing an
  // integer; below, it can round up to 1 (from the double just under 0.5), so those go to 0.
  static int32_t RoundNonNegative(double v) { return v < 0.5 ? 0 : int32_t(v + 0.5); }
  static uint8_t ToByte(double v) { return uint8_t(std::min(RoundNonNegative(v), 255)); }
  // Byte values as doubles: a load where a conversion would take longer.
  static constexpr std::array<double, 256> kValue = [] {
    std::array<double, 256> value{};
    for (int i = 0; i < 256; ++i) value[size_t(i)] = i;
    return value;
  }();

  // Bilinear, edges repeated. The weights are never negative, so neither is any value.
  void SmoothRow(uint32_t y, uint32_t left, uint32_t count, const Strip& strip) const {
    const int32_t sw = int32_t(w_), sh = int32_t(h_);
    const uint8_t* from = src_.GetBits();
    const size_t stride = src_.GetEffWidth();
    uint8_t* to = out_.GetBits(y) + size_t(left) * 3;
    const bool alpha = src_.AlphaIsValid();
    uint8_t* to_alpha = alpha ? out_.AlphaGetPointer(int32_t(left), int32_t(y)) : nullptr;
    for (uint32_t i = 0; i < count; ++i) {
      const double sx = strip.x[i], sy = strip.y[i];
      if (!Inside(sx, sy)) continue;
      const int32_t x0 = Floor(sx), y0 = Floor(sy);
      const double fx = sx - x0, fy = sy - y0;
      // Inside, x0 lies in -1 .. sw - 1 and y0 in -1 .. sh - 1: one bound each to repeat edges.
      const int32_t xa = std::max(x0, 0), xb = std::min(x0 + 1, sw - 1);
      const int32_t ya = std::max(y0, 0), yb = std::min(y0 + 1, sh - 1);
      const uint8_t* row_a = from + size_t(ya) * stride;
      const uint8_t* row_b = from + size_t(yb) * stride;
      const uint8_t* p00 = row_a + size_t(xa) * 3;
      const uint8_t* p10 = row_a + size_t(xb) * 3;
      const uint8_t* p01 = row_b + size_t(xa) * 3;
      const uint8_t* p11 = row_b + size_t(xb) * 3;
      const double gx = 1 - fx, gy = 1 - fy;
      for (int k = 0; k < 3; ++k) {
        to[3 * i + k] = ToByte((kValue[p00[k]] * gx + kValue[p10[k]] * fx) * gy +
                               (kValue[p01[k]] * gx + kValue[p11[k]] * fx) * fy);
      }
      if (alpha) {
        to_alpha[i] =
            ToByte((src_.AlphaGet(xa, ya) * (1 - fx) + src_.AlphaGet(xb, ya) * fx) * (1 - fy) +
                   (src_.AlphaGet(xa, yb) * (1 - fx) + src_.AlphaGet(xb, yb) * fx) * fy);
      }
    }
  }

  // Indexed pictures take the nearest pixel, as blending indices would make no sense.
  void NearestRow(uint32_t y, uint32_t left, uint32_t count, const Strip& strip) const {
    const int32_t sw = int32_t(w_), sh = int32_t(h_);
    const bool alpha = src_.AlphaIsValid();
    for (uint32_t i = 0; i < count; ++i) {
      const double sx = strip.x[i], sy = strip.y[i];
      if (!Inside(sx, sy)) continue;
      // lround gives 0 or -1 below 0, both clamped to 0.
      const int32_t px = sx < 0 ? 0 : std::min(RoundNonNegative(sx), sw - 1);
      const int32_t py = sy < 0 ? 0 : std::min(RoundNonNegative(sy), sh - 1);
      const int32_t x = int32_t(left + i);
      CopyPixel(src_, px, py, out_, x, int32_t(y));
      if (alpha) out_.AlphaSet(x, int32_t(y), src_.AlphaGet(px, py));
    }
  }

  const Image& src_;
  Image& out_;
  const double c_, s_, w_, h_, half_w_, half_h_, half_nw_, half_nh_;
};

}  // namespace

bool RotateRight(Image& image) {
  const int32_t w = int32_t(image.GetWidth());
  return Remap(image, image.GetHeight(), image.GetWidth(), {w - 1, 0, -1, 0, 1, 0});
}

bool RotateLeft(Image& image) {
  const int32_t h = int32_t(image.GetHeight());
  return Remap(image, image.GetHeight(), image.GetWidth(), {0, 0, 1, h - 1, -1, 0});
}

bool Mirror(Image& image) {
  const int32_t w = int32_t(image.GetWidth());
  return Remap(image, image.GetWidth(), image.GetHeight(), {w - 1, -1, 0, 0, 0, 1});
}

bool Crop(Image& image, uint32_t left, uint32_t bottom, uint32_t width, uint32_t height) {
  if (!image.IsValid() || width == 0 || height == 0 || uint64_t(left) + width > image.GetWidth() ||
      uint64_t(bottom) + height > image.GetHeight())
    return false;
  return Remap(image, width, height, {int32_t(left), 1, 0, int32_t(bottom), 0, 1});
}

bool PlaceOnCanvas(Image& image, uint32_t width, uint32_t height, uint32_t left, uint32_t bottom) {
  if (!image.IsValid() || uint64_t(left) + image.GetWidth() > width ||
      uint64_t(bottom) + image.GetHeight() > height)
    return false;
  Image out;
  if (!CreateLike(image, width, height, out)) {
    image.SetLastError(out.GetLastError());
    return false;
  }
  if (out.IsIndexed()) Fill(out, RGBQuad{});
  const bool alpha = image.AlphaIsValid();
  if (alpha) {
    out.AlphaCreate();
    out.AlphaSet(uint8_t{0});
  }
  const uint32_t bpp = image.GetBpp();
  ForEachRowBand(image.GetHeight(), image.GetWidth(), [&](uint32_t first, uint32_t end) {
    for (uint32_t y = first; y < end; ++y) {
      if (bpp % 8 == 0) {
        std::memcpy(out.GetBits(y + bottom) + size_t(left) * bpp / 8, image.GetBits(y),
                    size_t(image.GetWidth()) * bpp / 8);
      } else {
        for (uint32_t x = 0; x < image.GetWidth(); ++x)
          CopyPixel(image, int32_t(x), int32_t(y), out, int32_t(x + left), int32_t(y + bottom));
      }
      if (alpha)
        std::memcpy(out.AlphaGetPointer(int32_t(left), int32_t(y + bottom)),
                    image.AlphaGetPointer(0, int32_t(y)), image.GetWidth());
    }
  });
  image = std::move(out);
  return true;
}

bool Rotate(Image& image, float angle) {
  if (!image.IsValid() || !std::isfinite(angle)) return false;
  double degrees = std::fmod(double(angle), 360.0);
  if (degrees < 0) degrees += 360.0;
  // Quarter turns are exact, without resampling.
  if (degrees == 0.0) return true;
  if (degrees == 90.0) return RotateRight(image);
  if (degrees == 180.0) return Rotate180(image);
  if (degrees == 270.0) return RotateLeft(image);

  const double theta = degrees * std::numbers::pi / 180.0;
  const double c = std::cos(theta), s = std::sin(theta);
  const double w = image.GetWidth(), h = image.GetHeight();
  const uint32_t nw = std::max<uint32_t>(1, uint32_t(std::fabs(w * c) + std::fabs(h * s) + 0.5));
  const uint32_t nh = std::max<uint32_t>(1, uint32_t(std::fabs(w * s) + std::fabs(h * c) + 0.5));
  Image out;
  if (!CreateLike(image, nw, nh, out)) {
    image.SetLastError(out.GetLastError());
    return false;
  }
  if (image.AlphaIsValid()) {
    out.AlphaCreate();
    out.AlphaSet(uint8_t{0});
  }
  // A new true-colour canvas is black already.
  if (out.IsIndexed()) Fill(out, RGBQuad{});
  const FreeRotation rotation(image, out, c, s);
  // A row costs about what it holds of the picture: little near the top and bottom corners of
  // the canvas, so equal bands would leave the middle ones working alone.
  ForEachWeightedRowBand(
      nh, nw, [&](uint32_t y) { return rotation.RowWork(y); },
      [&](uint32_t first, uint32_t end) { rotation.Rows(first, end); });
  image = std::move(out);
  return true;
}

bool Resample2(Image& image, uint32_t width, uint32_t height) {
  if (!image.IsValid() || width == 0 || height == 0) return false;
  if (image.IsIndexed() && !(image.GetBpp() == 8 && image.IsGrayScale())) {
    if (!image.IncreaseBpp(24)) return false;
  }
  Image out;
  if (!CreateLike(image, width, height, out)) {
    image.SetLastError(out.GetLastError());
    return false;
  }
  const int channels = image.GetBpp() == 24 ? 3 : 1;
  ResamplePlane(image.GetBits(), image.GetEffWidth(), image.GetWidth(), image.GetHeight(), channels,
                out.GetBits(), out.GetEffWidth(), width, height);
  if (image.AlphaIsValid()) {
    out.AlphaCreate();
    ResamplePlane(image.AlphaGetPointer(), image.GetWidth(), image.GetWidth(), image.GetHeight(), 1,
                  out.AlphaGetPointer(), width, width, height);
  }
  image = std::move(out);
  return true;
}

bool Thumbnail(Image& image, uint32_t width, uint32_t height, RGBQuad canvas) {
  if (!image.IsValid() || width == 0 || height == 0) return false;
  const uint32_t w = image.GetWidth(), h = image.GetHeight();
  if (w > width || h > height) {
    const double f = std::min(double(width) / w, double(height) / h);
    const uint32_t nw = std::clamp<uint32_t>(uint32_t(w * f + 0.5), 1, width);
    const uint32_t nh = std::clamp<uint32_t>(uint32_t(h * f + 0.5), 1, height);
    if (!Resample2(image, nw, nh)) return false;
  }
  Image out;
  if (!CreateLike(image, width, height, out)) {
    image.SetLastError(out.GetLastError());
    return false;
  }
  Fill(out, canvas);
  const bool alpha = image.AlphaIsValid();
  if (alpha) out.AlphaCreate();
  // Library rows run upwards: the odd row of a band goes to the top band.
  const int32_t ox = int32_t(width - image.GetWidth()) / 2;
  const int32_t oy = int32_t(height - image.GetHeight()) / 2;
  for (int32_t y = 0; y < int32_t(image.GetHeight()); ++y) {
    if (image.GetBpp() >= 8) {
      const size_t bytes = size_t(image.GetWidth()) * image.GetBpp() / 8;
      std::memcpy(out.GetBits(uint32_t(y + oy)) + size_t(ox) * image.GetBpp() / 8,
                  image.GetBits(uint32_t(y)), bytes);
    } else {
      for (int32_t x = 0; x < int32_t(image.GetWidth()); ++x)
        out.SetPixelIndex(x + ox, y + oy, image.GetPixelIndex(x, y));
    }
    if (alpha)
      for (int32_t x = 0; x < int32_t(image.GetWidth()); ++x)
        out.AlphaSet(x + ox, y + oy, image.AlphaGet(x, y));
  }
  image = std::move(out);
  return true;
}

bool SplitRGB(const Image& image, Image* red, Image* green, Image* blue) {
  if (!image.IsValid()) return false;
  const uint32_t w = image.GetWidth(), h = image.GetHeight();
  Image channel[3];
  for (Image& c : channel) {
    if (!c.Create(w, h, 8, image.GetType())) {
      image.SetLastError(c.GetLastError());
      return false;
    }
  }
  for (uint32_t y = 0; y < h; ++y) {
    uint8_t* r = channel[0].GetBits(y);
    uint8_t* g = channel[1].GetBits(y);
    uint8_t* b = channel[2].GetBits(y);
    if (image.IsIndexed()) {
      for (uint32_t x = 0; x < w; ++x) {
        const RGBQuad q = image.GetPixelColor(int32_t(x), int32_t(y), false);
        r[x] = q.rgbRed;
        g[x] = q.rgbGreen;
        b[x] = q.rgbBlue;
      }
    } else {
      const uint8_t* p = image.GetBits(y);
      for (uint32_t x = 0; x < w; ++x, p += 3) {
        b[x] = p[0];
        g[x] = p[1];
        r[x] = p[2];
      }
    }
  }
  if (red) *red = std::move(channel[0]);
  if (green) *green = std::move(channel[1]);
  if (blue) *blue = std::move(channel[2]);
  return true;
}

}  // namespace lorvessan
