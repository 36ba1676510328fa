#include "watermark/robust_mark.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "watermark/robust_code.h"
#include "watermark/robust_pattern.h"
#include "watermark/robust_plane.h"

namespace lorvessan {

namespace {

// Luminance masking after Chou and Li: the eye forgives more in dark and in bright areas than
// in mid grey; capped so that near-black areas do not take the whole budget and then clip.
float LuminanceFactor(float background) {
  background = std::max(0.0f, background);
  const float jnd = background <= 127.0f ? 17.0f * (1.0f - std::sqrt(background / 127.0f)) + 3.0f
                                         : 3.0f / 128.0f * (background - 127.0f) + 3.0f;
  return std::min(jnd / 3.0f, 2.0f);
}

// The relative strength per pixel. Texture is the local mean of the high-pass magnitude, then
// the minimum over a neighbourhood: a flat pixel next to an edge sees its flat neighbours and
// stays weak, where a plain variance would see the edge and lay grain beside it.
Plane PerceptualMask(const Plane& luma) {
  const Plane background = BoxMean(luma, 2);
  Plane detail = BoxMean(luma, 1);
  for (size_t i = 0; i < detail.v.size(); ++i) detail.v[i] = std::fabs(luma.v[i] - detail.v[i]);
  Plane texture = BoxMin(BoxMean(detail, 2), 2);
  for (size_t i = 0; i < texture.v.size(); ++i) {
    const float t = texture.v[i];
    texture.v[i] = LuminanceFactor(background.v[i]) * (0.2f + t / (t + 3.0f));
  }
  return texture;
}

// The unscaled change per pixel: the tile drawn at full size from the working grid (bilinear,
// wrapping around the tile) times the mask.
Plane MarkDelta(const std::vector<float>& tile, const Plane& mask, int cell) {
  Plane delta(mask.width, mask.height);
  const int n = kRobustTile;
  std::vector<int> x0(size_t(mask.width)), x1(size_t(mask.width));
  std::vector<float> fx(size_t(mask.width));
  auto split = [&](int i, int& a, int& b, float& f) {
    const double g = (i + 0.5) / cell - 0.5;
    const double fl = std::floor(g);
    f = float(g - fl);
    a = ((int(fl) % n) + n) % n;
    b = (a + 1) % n;
  };
  for (int x = 0; x < mask.width; ++x) split(x, x0[size_t(x)], x1[size_t(x)], fx[size_t(x)]);
  for (int y = 0; y < mask.height; ++y) {
    int y0, y1;
    float fy;
    split(y, y0, y1, fy);
    const float* r0 = tile.data() + size_t(y0) * n;
    const float* r1 = tile.data() + size_t(y1) * n;
    const float* m = mask.Row(y);
    float* out = delta.Row(y);
    for (int x = 0; x < mask.width; ++x) {
      const size_t a = size_t(x0[size_t(x)]), b = size_t(x1[size_t(x)]);
      const float f = fx[size_t(x)];
      const float top = r0[a] + f * (r0[b] - r0[a]);
      const float bottom = r1[a] + f * (r1[b] - r1[a]);
      out[x] = m[x] * (top + fy * (bottom - top));
    }
  }
  return delta;
}

// Adds round(scale * delta) to every channel of each pixel, clamped to 0..255; returns the sum
// of squared changes, and writes only when apply is set.
double ApplyDelta(Image& image, const Plane& delta, float scale, bool apply) {
  const int channels = image.GetBpp() == 24 ? 3 : 1;
  double total = 0.0;
  for (int y = 0; y < delta.height; ++y) {
    uint8_t* bits = image.GetBits(uint32_t(delta.height - 1 - y));
    const float* d = delta.Row(y);
    int64_t row_sum = 0;
    for (int x = 0; x < delta.width; ++x) {
      const int change = int(std::lrint(scale * d[x]));
      for (int c = 0; c < channels; ++c) {
        uint8_t& byte = bits[size_t(x) * size_t(channels) + size_t(c)];
        const int v = std::clamp(int(byte) + change, 0, 255);
        row_sum += int64_t(v - byte) * (v - byte);
        if (apply) byte = uint8_t(v);
      }
    }
    total += double(row_sum);
  }
  return total;
}

double PsnrOfSquares(double squares, size_t bytes) {
  if (squares <= 0.0) return INFINITY;
  return 10.0 * std::log10(255.0 * 255.0 * double(bytes) / squares);
}

}  // namespace

int RobustGridCell(uint32_t width, uint32_t height) {
  return std::max(1, int(std::lround(std::min(width, height) / 512.0)));
}

RobustEmbedResult EmbedRobustMark(Image& image, std::string_view key, uint64_t id,
                                  double target_psnr) {
  RobustEmbedResult result;
  if (!image.IsValid()) {
    result.message = kRobustNoPictureMessage;
    return result;
  }
  if (std::min(image.GetWidth(), image.GetHeight()) < kRobustMinSide) {
    result.message = kRobustTooSmallMessage;
    return result;
  }
  if (key.empty()) {
    result.message = kRobustEmptyKeyMessage;
    return result;
  }
  if (!(target_psnr >= kRobustMinPsnr && target_psnr <= kRobustMaxPsnr)) {
    result.message = kRobustPsnrRangeMessage;
    return result;
  }
  // Grey pictures keep their grey ramp; every other palette becomes true colour, as the LSB
  // marks do, so that the change can be added to the colours.
  const bool grey = image.GetBpp() == 8 && image.IsGrayScale();
  Image work;
  const bool convert = image.GetBpp() != 24 && !grey;
  if (convert) {
    work.Copy(image);
    if (!work.IncreaseBpp(24)) {
      result.message = work.GetLastError();
      return result;
    }
  }
  Image& target = convert ? work : image;

  const RobustPattern pattern = MakeRobustPattern(key);
  const std::vector<float> tile = RobustTile(pattern, ConvEncode(RobustInfoBits(id)));
  const int cell = RobustGridCell(target.GetWidth(), target.GetHeight());
  const Plane delta = MarkDelta(tile, PerceptualMask(LumaGrid(target, 1)), cell);

  // One global scale: the squared error grows as its square, so a few fixed-point steps reach
  // the target within a hundredth of a decibel, rounding and clamping included.
  const size_t bytes = target.GetBufferSize();
  const double goal = 255.0 * 255.0 * double(bytes) / std::pow(10.0, target_psnr / 10.0);
  double energy = 0.0;
  for (float d : delta.v) energy += double(d) * d;
  const int channels = target.GetBpp() == 24 ? 3 : 1;
  if (energy <= 0.0) {
    result.message = kRobustFlatMessage;
    return result;
  }
  double scale = std::sqrt(goal / (energy * channels));
  double psnr = 0.0;
  for (int i = 0; i < 12; ++i) {
    const double squares = ApplyDelta(target, delta, float(scale), false);
    psnr = PsnrOfSquares(squares, bytes);
    if (std::fabs(psnr - target_psnr) < 0.01) break;
    scale *= squares > 0.0 ? std::clamp(std::sqrt(goal / squares), 0.5, 2.0) : 2.0;
  }
  if (std::fabs(psnr - target_psnr) > 0.1) {
    result.message = kRobustFlatMessage;
    return result;
  }
  ApplyDelta(target, delta, float(scale), true);
  if (convert) image = std::move(work);
  result.ok = true;
  result.psnr = psnr;
  return result;
}

std::optional<uint64_t> ParseRobustId(std::string_view text) {
  if (text.size() == 16) {
    uint64_t id = 0;
    bool hex = true;
    for (char c : text) {
      int d;
      if (c >= '0' && c <= '9') d = c - '0';
      else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
      else { hex = false; break; }
      id = (id << 4) | uint64_t(d);
    }
    if (hex) return id;
  }
  if (text.size() == 8) {
    uint64_t id = 0;
    for (char c : text) id = (id << 8) | uint64_t(uint8_t(c));
    return id;
  }
  return std::nullopt;
}

std::string FormatRobustId(uint64_t id) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(id));
  return text;
}

}  // namespace lorvessan
