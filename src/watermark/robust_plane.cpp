#include "watermark/robust_plane.h"

#include <algorithm>
#include <array>

#include "image/row_bands.h"

namespace lorvessan {

namespace {

std::array<float, 256> PaletteLuma(const Image& image) {
  std::array<float, 256> luma{};
  for (uint32_t i = 0; i < 256 && i < image.GetNumColors(); ++i) {
    const RGBQuad c = image.GetPaletteColor(i);
    luma[i] = 0.299f * c.rgbRed + 0.587f * c.rgbGreen + 0.114f * c.rgbBlue;
  }
  return luma;
}

// One picture row (top-down index y) as luma values.
void LumaRow(const Image& image, const std::array<float, 256>& palette, int y, float* out) {
  const uint32_t w = image.GetWidth();
  const uint32_t row = image.GetHeight() - 1 - uint32_t(y);
  const uint8_t* bits = image.GetBits(row);
  switch (image.GetBpp()) {
    case 24:
      for (uint32_t x = 0; x < w; ++x, bits += 3)
        out[x] = 0.114f * bits[0] + 0.587f * bits[1] + 0.299f * bits[2];
      break;
    case 8:
      for (uint32_t x = 0; x < w; ++x) out[x] = palette[bits[x]];
      break;
    default:
      for (uint32_t x = 0; x < w; ++x)
        out[x] = palette[image.GetPixelIndex(int32_t(x), int32_t(row))];
  }
}

// Running sums along one row of n values, edges repeated; the clamping only at the two ends.
void BoxLine(const float* in, float* out, int n, int radius) {
  // Double sums: a float running sum drifts, and a mean of zeros must stay exactly zero.
  const double scale = 1.0 / double(2 * radius + 1);
  auto at = [&](int i) { return double(in[std::clamp(i, 0, n - 1)]); };
  double sum = 0.0;
  for (int i = -radius; i <= radius; ++i) sum += at(i);
  const int inner_begin = std::min(n, radius), inner_end = std::max(inner_begin, n - radius - 1);
  int i = 0;
  for (; i < inner_begin; ++i) {
    out[i] = float(sum * scale);
    sum += at(i + radius + 1) - at(i - radius);
  }
  for (; i < inner_end; ++i) {
    out[i] = float(sum * scale);
    sum += double(in[i + radius + 1]) - double(in[i - radius]);
  }
  for (; i < n; ++i) {
    out[i] = float(sum * scale);
    sum += at(i + radius + 1) - at(i - radius);
  }
}

// Each row weighed as this many pixels, so that no band is under 64 rows (a band of the row
// bands is at least 64K pixels): below that, starting its thread costs more than the rows.
constexpr uint64_t kPixelsPerRow = 1024;

}  // namespace

void ForRowBands(int rows, const std::function<void(int begin, int end)>& body) {
  if (rows <= 0) return;
  ForEachRowBand(uint32_t(rows), kPixelsPerRow,
                 [&](uint32_t begin, uint32_t end) { body(int(begin), int(end)); });
}

Plane LumaGrid(const Image& image, int cell) {
  const std::array<float, 256> palette = PaletteLuma(image);
  const int w = int(image.GetWidth()), h = int(image.GetHeight());
  Plane out(w / cell, h / cell);
  if (cell == 1) {
    ForRowBands(h, [&](int begin, int end) {
      for (int y = begin; y < end; ++y) LumaRow(image, palette, y, out.Row(y));
    });
    return out;
  }
  const float scale = 1.0f / float(cell * cell);
  ForRowBands(out.height, [&](int begin, int end) {
    std::vector<float> line(static_cast<size_t>(w));
    for (int gy = begin; gy < end; ++gy) {
      float* dst = out.Row(gy);
      std::fill(dst, dst + out.width, 0.0f);
      for (int k = 0; k < cell; ++k) {
        LumaRow(image, palette, gy * cell + k, line.data());
        for (int gx = 0; gx < out.width; ++gx) {
          const float* src = line.data() + size_t(gx) * size_t(cell);
          float s = 0.0f;
          for (int j = 0; j < cell; ++j) s += src[j];
          dst[gx] += s;
        }
      }
      for (int gx = 0; gx < out.width; ++gx) dst[gx] *= scale;
    }
  });
  return out;
}

// Both filters run along the rows in place (through one row's copy), then down the columns in
// place: the rows a column window still needs after they have been overwritten wait in a small
// ring. Working in place spares the page faults of fresh planes, which on large pictures cost
// more than the arithmetic.
class RowRing {
 public:
  RowRing(int rows, int width) : rows_(rows), width_(width), data_(size_t(rows) * size_t(width)) {}
  float* Row(int y) {
    return data_.data() + size_t(((y % rows_) + rows_) % rows_) * size_t(width_);
  }

 private:
  int rows_, width_;
  std::vector<float> data_;
};

void BoxMean(Plane& plane, int radius) {
  const int w = plane.width, h = plane.height;
  std::vector<float> line(static_cast<size_t>(w));
  for (int y = 0; y < h; ++y) {
    std::copy(plane.Row(y), plane.Row(y) + w, line.begin());
    BoxLine(line.data(), plane.Row(y), w, radius);
  }
  const double scale = 1.0 / double(2 * radius + 1);
  std::vector<double> sum(size_t(w), 0.0);
  RowRing ring(radius + 1, w);  // rows y - radius .. y as they were before the column pass
  for (int k = -radius; k <= radius; ++k) {
    const float* r = plane.Row(std::clamp(k, 0, h - 1));
    for (int x = 0; x < w; ++x) sum[size_t(x)] += r[x];
  }
  for (int k = -radius; k < 0; ++k) std::copy(plane.Row(0), plane.Row(0) + w, ring.Row(k));
  for (int y = 0; y < h; ++y) {
    float* row = plane.Row(y);
    std::copy(row, row + w, ring.Row(y));
    // Row h - 1 is overwritten only at the last step, whose update is never used.
    const float* add = plane.Row(std::min(y + radius + 1, h - 1));
    const float* sub = ring.Row(y - radius);
    for (int x = 0; x < w; ++x) {
      row[x] = float(sum[size_t(x)] * scale);
      sum[size_t(x)] += double(add[x]) - double(sub[x]);
    }
  }
}

void BoxMin(Plane& plane, int radius) {
  const int w = plane.width, h = plane.height;
  std::vector<float> line(static_cast<size_t>(w));
  for (int y = 0; y < h; ++y) {
    std::copy(plane.Row(y), plane.Row(y) + w, line.begin());
    const float* src = line.data();
    float* dst = plane.Row(y);
    auto edge = [&](int x) {
      float m = src[x];
      for (int k = std::max(0, x - radius); k <= std::min(w - 1, x + radius); ++k)
        m = std::min(m, src[k]);
      return m;
    };
    const int inner_begin = std::min(w, radius);
    const int inner_end = std::max(inner_begin, w - radius);
    for (int x = 0; x < inner_begin; ++x) dst[x] = edge(x);
    for (int x = inner_begin; x < inner_end; ++x) {
      float m = src[x - radius];
      for (int k = 1 - radius; k <= radius; ++k) m = std::min(m, src[x + k]);
      dst[x] = m;
    }
    for (int x = inner_end; x < w; ++x) dst[x] = edge(x);
  }
  RowRing ring(radius + 1, w);
  for (int y = 0; y < h; ++y) {
    float* row = plane.Row(y);
    std::copy(row, row + w, ring.Row(y));
    for (int k = std::max(0, y - radius); k < y; ++k) {
      const float* src = ring.Row(k);
      for (int x = 0; x < w; ++x) row[x] = std::min(row[x], src[x]);
    }
    for (int k = y + 1; k <= std::min(h - 1, y + radius); ++k) {
      const float* src = plane.Row(k);
      for (int x = 0; x < w; ++x) row[x] = std::min(row[x], src[x]);
    }
  }
}

}  // namespace lorvessan
