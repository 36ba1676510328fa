// Thumbnails, DCT hashes and the comparison of a copy with its catalogued picture.
#include "catalogue/fingerprint.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace lorvessan {

namespace {

// The share of a copy's pixels that must lie on the catalogued picture.
constexpr double kCopyInside = 0.85;

// The luma of every step-th pixel of one row of any depth (from step / 2), top-down row y.
void RowLuma(const Image& image, uint32_t y, std::vector<float>& out, uint32_t step) {
  const uint32_t w = image.GetWidth();
  out.clear();
  const uint8_t* row = image.GetBits(image.GetHeight() - 1 - y);
  auto luma = [](const RGBQuad& c) {
    return 0.299f * c.rgbRed + 0.587f * c.rgbGreen + 0.114f * c.rgbBlue;
  };
  switch (image.GetBpp()) {
    case 24:
      for (uint32_t x = step / 2; x < w; x += step)
        out.push_back(0.114f * row[3 * x] + 0.587f * row[3 * x + 1] + 0.299f * row[3 * x + 2]);
      return;
    case 32:
      for (uint32_t x = step / 2; x < w; x += step)
        out.push_back(0.114f * row[4 * x] + 0.587f * row[4 * x + 1] + 0.299f * row[4 * x + 2]);
      return;
    default: {
      const uint32_t bpp = image.GetBpp();
      std::vector<float> table(size_t(1) << std::min<uint32_t>(bpp, 8), 0.0f);
      for (size_t i = 0; i < table.size() && i < image.GetNumColors(); ++i)
        table[i] = luma(image.GetPaletteColor(static_cast<uint32_t>(i)));
      const uint32_t per_byte = 8 / bpp, mask = (1u << bpp) - 1;
      for (uint32_t x = step / 2; x < w; x += step) {
        const uint32_t shift = (per_byte - 1 - x % per_byte) * bpp;
        out.push_back(table[(row[x / per_byte] >> shift) & mask]);
      }
    }
  }
}

// A grey picture in floats, with which pixels hold picture (turned copies have empty corners).
struct Plane {
  int width = 0, height = 0;
  std::vector<float> value;
  std::vector<uint8_t> valid;
};

Plane ToPlane(const GreyPicture& grey) {
  Plane p{int(grey.width), int(grey.height), {}, {}};
  p.value.assign(grey.pixels.begin(), grey.pixels.end());
  p.valid.assign(grey.pixels.size(), 1);
  return p;
}

// A light blur ([1 2 1] both ways), so that a shift of a fraction of a pixel between two
// thumbnails (whose cells fall differently on the picture) costs little. A pixel next to one
// that holds no picture holds none either.
Plane Softened(const Plane& in) {
  Plane out = in;
  const int w = in.width, h = in.height;
  if (w < 3 || h < 3) return out;
  std::vector<float> across(in.value.size());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const size_t i = size_t(y) * w + x;
      const size_t l = x > 0 ? i - 1 : i, r = x + 1 < w ? i + 1 : i;
      across[i] = 0.25f * in.value[l] + 0.5f * in.value[i] + 0.25f * in.value[r];
    }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const size_t i = size_t(y) * w + x;
      const size_t u = y > 0 ? i - w : i, d = y + 1 < h ? i + w : i;
      out.value[i] = 0.25f * across[u] + 0.5f * across[i] + 0.25f * across[d];
      const size_t l = x > 0 ? i - 1 : i, r = x + 1 < w ? i + 1 : i;
      out.valid[i] = in.valid[i] & in.valid[l] & in.valid[r] & in.valid[u] & in.valid[d];
    }
  return out;
}

// The plane moved by a fraction of a pixel (bilinear); pixels whose sources leave it hold none.
Plane Shifted(const Plane& in, double fx, double fy) {
  Plane out = in;
  const int w = in.width, h = in.height;
  const int ox = fx < 0 ? -1 : 0, oy = fy < 0 ? -1 : 0;
  const double ax = fx - ox, ay = fy - oy;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int x0 = x + ox, y0 = y + oy, x1 = x0 + 1, y1 = y0 + 1;
      const size_t o = size_t(y) * w + x;
      if (x0 < 0 || y0 < 0 || x1 >= w || y1 >= h) {
        out.valid[o] = 0;
        continue;
      }
      auto at = [&](int xx, int yy) { return in.value[size_t(yy) * w + xx]; };
      auto ok = [&](int xx, int yy) { return in.valid[size_t(yy) * w + xx]; };
      out.value[o] = float((1 - ay) * ((1 - ax) * at(x0, y0) + ax * at(x1, y0)) +
                           ay * ((1 - ax) * at(x0, y1) + ax * at(x1, y1)));
      out.valid[o] = ok(x0, y0) & ok(x1, y0) & ok(x0, y1) & ok(x1, y1);
    }
  return out;
}

Plane Mirrored(const Plane& in) {
  Plane out = in;
  for (int y = 0; y < in.height; ++y)
    for (int x = 0; x < in.width; ++x) {
      const size_t from = size_t(y) * in.width + (in.width - 1 - x), to = size_t(y) * in.width + x;
      out.value[to] = in.value[from];
      out.valid[to] = in.valid[from];
    }
  return out;
}

// Turned by degrees about its centre (bilinear), on a canvas that holds the whole turned plane.
Plane Turned(const Plane& in, double degrees) {
  const double a = degrees * std::numbers::pi / 180.0, c = std::cos(a), s = std::sin(a);
  Plane out;
  out.width = int(std::ceil(std::fabs(in.width * c) + std::fabs(in.height * s) - 1e-6));
  out.height = int(std::ceil(std::fabs(in.width * s) + std::fabs(in.height * c) - 1e-6));
  out.value.assign(size_t(out.width) * out.height, 0.0f);
  out.valid.assign(out.value.size(), 0);
  const double icx = (in.width - 1) / 2.0, icy = (in.height - 1) / 2.0;
  const double ocx = (out.width - 1) / 2.0, ocy = (out.height - 1) / 2.0;
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x) {
      const double dx = x - ocx, dy = y - ocy;
      const double sx = c * dx + s * dy + icx, sy = -s * dx + c * dy + icy;
      if (sx < 0 || sy < 0 || sx > in.width - 1 || sy > in.height - 1) continue;
      const int x0 = std::min(int(sx), in.width - 2 < 0 ? 0 : in.width - 2);
      const int y0 = std::min(int(sy), in.height - 2 < 0 ? 0 : in.height - 2);
      const int x1 = std::min(x0 + 1, in.width - 1), y1 = std::min(y0 + 1, in.height - 1);
      const double fx = sx - x0, fy = sy - y0;
      auto at = [&](int xx, int yy) { return in.value[size_t(yy) * in.width + xx]; };
      auto ok = [&](int xx, int yy) { return in.valid[size_t(yy) * in.width + xx]; };
      const size_t o = size_t(y) * out.width + x;
      out.value[o] = float((1 - fy) * ((1 - fx) * at(x0, y0) + fx * at(x1, y0)) +
                           fy * ((1 - fx) * at(x0, y1) + fx * at(x1, y1)));
      out.valid[o] = ok(x0, y0) & ok(x1, y0) & ok(x0, y1) & ok(x1, y1);
    }
  return out;
}

// The correlation of the copy with the catalogued thumbnail, the copy's pixel (x, y) lying over
// the thumbnail's (x + dx, y + dy), over the pixels of both that hold picture; -1 where they
// overlap by fewer than least pixels.
double CorrelationAt(const Plane& copy, const Plane& thumb, int dx, int dy, double least) {
  const int x0 = std::max(0, -dx), x1 = std::min(copy.width, thumb.width - dx);
  const int y0 = std::max(0, -dy), y1 = std::min(copy.height, thumb.height - dy);
  if (x1 <= x0 || y1 <= y0 || double(x1 - x0) * double(y1 - y0) < least) return -1.0;
  double n = 0, sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
  for (int y = y0; y < y1; ++y) {
    const float* a = &copy.value[size_t(y) * copy.width];
    const uint8_t* ok = &copy.valid[size_t(y) * copy.width];
    const float* b = &thumb.value[size_t(y + dy) * thumb.width + dx];
    const uint8_t* ok_b = &thumb.valid[size_t(y + dy) * thumb.width + dx];
    for (int x = x0; x < x1; ++x) {
      if (!(ok[x] & ok_b[x])) continue;
      n += 1;
      sa += a[x];
      sb += b[x];
      saa += double(a[x]) * a[x];
      sbb += double(b[x]) * b[x];
      sab += double(a[x]) * b[x];
    }
  }
  if (n < least) return -1.0;
  const double va = saa - sa * sa / n, vb = sbb - sb * sb / n;
  if (va <= 1e-6 * n || vb <= 1e-6 * n) return -1.0;
  return (sab - sa * sb / n) / std::sqrt(va * vb);
}

// The best correlation of the copy with the catalogued thumbnail over every shift that puts
// nearly all of the copy on the thumbnail (a copy is the picture or a piece of it, never more),
// refined to a quarter of a pixel. A copy of the whole picture may then move by a pixel or two
// only, which keeps two unlike pictures from lining up somewhere by chance.
double BestCorrelation(const Plane& copy, const Plane& thumb) {
  size_t copy_valid = 0;
  for (uint8_t v : copy.valid) copy_valid += v;
  const double least = kCopyInside * double(copy_valid);
  if (least < 16) return -1.0;
  double best = -1.0;
  int best_dx = 0, best_dy = 0;
  for (int dy = -copy.height + 1; dy < thumb.height; ++dy)
    for (int dx = -copy.width + 1; dx < thumb.width; ++dx) {
      const double c = CorrelationAt(copy, thumb, dx, dy, least);
      if (c > best) {
        best = c;
        best_dx = dx;
        best_dy = dy;
      }
    }
  if (best < 0) return best;
  for (double fy = -0.5; fy <= 0.5; fy += 0.25)
    for (double fx = -0.5; fx <= 0.5; fx += 0.25) {
      if (fx == 0 && fy == 0) continue;
      best = std::max(best, CorrelationAt(Shifted(copy, fx, fy), thumb, best_dx, best_dy, least));
    }
  return best;
}

}  // namespace

GreyPicture GreyThumbnail(const Image& image, uint32_t width, uint32_t height) {
  return GreyThumbnailWithBlack(image, width, height, nullptr);
}

GreyPicture GreyThumbnailWithBlack(const Image& image, uint32_t width, uint32_t height,
                                   std::vector<uint8_t>* mostly_black) {
  GreyPicture grey;
  if (!image.IsValid() || width == 0 || height == 0) return grey;
  const uint32_t w = image.GetWidth(), h = image.GetHeight();
  // Every pixel of a small picture, every step-th of a large one: about six samples of each
  // thumbnail pixel each way, which the box average needs and no more.
  const uint32_t step = std::max<uint32_t>(1, std::min(w / width, h / height) / 6);
  std::vector<double> sum(size_t(width) * height, 0.0), count(sum.size(), 0.0);
  std::vector<double> black(mostly_black ? sum.size() : 0, 0.0);
  std::vector<uint32_t> column(w);
  for (uint32_t x = 0; x < w; ++x) column[x] = uint32_t(uint64_t(x) * width / w);
  std::vector<float> row;
  for (uint32_t y = step / 2; y < h; y += step) {
    RowLuma(image, y, row, step);
    const size_t base = size_t(uint64_t(y) * height / h) * width;
    for (uint32_t x = step / 2, i = 0; x < w; x += step, ++i) {
      sum[base + column[x]] += row[i];
      count[base + column[x]] += 1;
      if (mostly_black) black[base + column[x]] += row[i] < 0.5f ? 1 : 0;
    }
  }
  if (mostly_black) {
    mostly_black->assign(sum.size(), 0);
    for (size_t i = 0; i < sum.size(); ++i)
      (*mostly_black)[i] = count[i] > 0 && black[i] > 0.2 * count[i];
  }
  grey.width = width;
  grey.height = height;
  grey.pixels.resize(sum.size());
  for (size_t i = 0; i < sum.size(); ++i)
    grey.pixels[i] = uint8_t(std::clamp(std::lround(count[i] ? sum[i] / count[i] : 0.0), 0L, 255L));
  return grey;
}

uint64_t DctHash(const GreyPicture& grey) {
  // The 8 x 8 lowest frequencies of the picture squeezed to 32 x 32; the constant term stands
  // in for the brightness and is left out of the median.
  constexpr int kN = 32, kK = 8;
  std::vector<double> p(kN * kN, 0.0);
  for (int y = 0; y < kN; ++y)
    for (int x = 0; x < kN; ++x) {
      const uint32_t sx = uint32_t(x) * grey.width / kN, sy = uint32_t(y) * grey.height / kN;
      p[size_t(y) * kN + x] = grey.pixels.empty() ? 0 : grey.pixels[size_t(sy) * grey.width + sx];
    }
  double basis[kK][kN];
  for (int k = 0; k < kK; ++k)
    for (int n = 0; n < kN; ++n) basis[k][n] = std::cos(std::numbers::pi * (n + 0.5) * k / kN);
  double coefficient[kK * kK];
  for (int v = 0; v < kK; ++v)
    for (int u = 0; u < kK; ++u) {
      double s = 0;
      for (int y = 0; y < kN; ++y)
        for (int x = 0; x < kN; ++x) s += p[size_t(y) * kN + x] * basis[u][x] * basis[v][y];
      coefficient[v * kK + u] = s;
    }
  std::vector<double> rest(coefficient + 1, coefficient + kK * kK);
  std::nth_element(rest.begin(), rest.begin() + rest.size() / 2, rest.end());
  const double median = rest[rest.size() / 2];
  uint64_t hash = 0;
  for (int i = 0; i < kK * kK; ++i)
    if (coefficient[i] > median) hash |= uint64_t(1) << i;
  return hash;
}

void FingerprintPicture(const Image& image, CatalogueRecord& record) {
  record.width = image.GetWidth();
  record.height = image.GetHeight();
  const uint32_t side = std::max(record.width, record.height);
  const uint32_t tw =
      std::max<uint32_t>(1, uint32_t(uint64_t(record.width) * kThumbnailSide / side));
  const uint32_t th =
      std::max<uint32_t>(1, uint32_t(uint64_t(record.height) * kThumbnailSide / side));
  GreyPicture grey = GreyThumbnail(image, tw, th);
  record.fingerprint = DctHash(grey);
  record.thumbnail_width = grey.width;
  record.thumbnail_height = grey.height;
  record.thumbnail = std::move(grey.pixels);
}

PictureMatch MatchPicture(const Image& copy, const RobustReadResult& reading,
                          const CatalogueRecord& record) {
  PictureMatch result;
  if (!copy.IsValid() || record.width == 0 || record.thumbnail_width == 0 ||
      record.thumbnail_width > kThumbnailSide || record.thumbnail_height > kThumbnailSide ||
      record.thumbnail.size() != size_t(record.thumbnail_width) * record.thumbnail_height)
    return result;
  // How large the copy's pixels are against the catalogued picture's: the reading's scale is on
  // the working grids, whose cells differ when the copy is much smaller or larger.
  const double cells = double(RobustGridCell(copy.GetWidth(), copy.GetHeight())) /
                       RobustGridCell(record.width, record.height);
  const double scale = reading.scale * cells;
  const double to_thumb = double(record.thumbnail_width) / record.width / scale;
  const uint32_t cw = std::max<uint32_t>(1, uint32_t(std::lround(copy.GetWidth() * to_thumb)));
  const uint32_t ch = std::max<uint32_t>(1, uint32_t(std::lround(copy.GetHeight() * to_thumb)));
  if (cw > 8 * kThumbnailSide || ch > 8 * kThumbnailSide) return result;
  std::vector<uint8_t> black;
  const GreyPicture copy_grey = GreyThumbnailWithBlack(copy, cw, ch, &black);
  Plane small = ToPlane(copy_grey);
  // Borders blacked out by a crop hold no picture; the catalogued thumbnail's dark pixels are
  // kept, so a dark photo still compares.
  GreyPicture catalogued{record.thumbnail_width, record.thumbnail_height, record.thumbnail};
  const Plane thumb = Softened(ToPlane(catalogued));
  for (size_t i = 0; i < copy_grey.pixels.size(); ++i)
    if (black[i]) small.valid[i] = 0;
  small = Softened(small);
  // The reading names the turn of the copy; which way round and whether the mirror came first
  // depends on how the copy was made, so each way back is tried and the best one kept.
  std::vector<Plane> candidates;
  const bool turned = std::fabs(reading.angle) > 0.25;
  for (double sign : {1.0, -1.0}) {
    if (!turned && sign < 0) break;
    const double angle = sign * reading.angle;
    if (reading.mirrored) {
      candidates.push_back(Turned(Mirrored(small), angle));
      candidates.push_back(Mirrored(Turned(small, angle)));
    } else {
      candidates.push_back(turned ? Turned(small, angle) : small);
    }
  }
  double best = -1.0;
  for (const Plane& candidate : candidates)
    best = std::max(best, BestCorrelation(candidate, thumb));
  result.distance = 1.0 - best;
  result.match = result.distance <= kMatchDistanceBar;
  return result;
}

}  // namespace lorvessan
