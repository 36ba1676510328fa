#include "watermark/robust_mark.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "image/row_bands.h"
#include "watermark/robust_code.h"
#include "watermark/robust_pattern.h"
#include "watermark/robust_plane.h"

namespace lorvessan {

namespace {

// Luminance masking after Chou and Li: the eye forgives more in dark and in bright areas than
// in mid grey; capped so that near-black areas do not take the whole budget and then clip.
// Tabulated by quarter grey levels, as it is looked up once per pixel.
float LuminanceFactor(float background) {
  static const std::array<float, 1025> table = [] {
    std::array<float, 1025> t{};
    for (size_t i = 0; i < t.size(); ++i) {
      const float bg = float(i) / 4.0f;
      const float jnd = bg <= 127.0f ? 17.0f * (1.0f - std::sqrt(bg / 127.0f)) + 3.0f
                                     : 3.0f / 128.0f * (bg - 127.0f) + 3.0f;
      t[i] = std::min(jnd / 3.0f, 2.0f);
    }
    return t;
  }();
  return table[size_t(std::clamp(background, 0.0f, 256.0f) * 4.0f)];
}

// The relative strength per pixel. Texture is the local mean of the high-pass magnitude, then
// the minimum over a neighbourhood: a flat pixel next to an edge sees its flat neighbours and
// stays weak, where a plain variance would see the edge and lay grain beside it.
Plane PerceptualMask(Plane luma) {
  Plane detail = luma;
  BoxMean(detail, 1);
  for (size_t i = 0; i < detail.v.size(); ++i) detail.v[i] = std::fabs(luma.v[i] - detail.v[i]);
  BoxMean(detail, 2);
  BoxMin(detail, 2);
  Plane& background = luma;  // the luma is not needed any more
  BoxMean(background, 2);
  for (size_t i = 0; i < detail.v.size(); ++i) {
    const float t = detail.v[i];
    detail.v[i] = LuminanceFactor(background.v[i]) * (0.15f + t * t / (t * t + 4.0f));
  }
  return detail;
}

// Bilinear sampling positions along one axis of the full-size picture: source index pairs and
// weights on a coarser axis of the given cell, wrapping (the tile) or clamped (the mask).
struct AxisSamples {
  std::vector<int> lo, hi;
  std::vector<float> frac;
  AxisSamples(int count, int cell, int source, bool wrap)
      : lo(size_t(count)), hi(size_t(count)), frac(size_t(count)) {
    for (int i = 0; i < count; ++i) {
      const double g = (i + 0.5) / cell - 0.5;
      const double fl = std::floor(g);
      int a = int(fl), b = a + 1;
      float f = float(g - fl);
      if (wrap) {
        a = ((a % source) + source) % source;
        b = (a + 1) % source;
      } else {
        if (a < 0) a = 0, b = 0, f = 0.0f;
        if (b > source - 1) b = source - 1, a = std::min(a, source - 1);
      }
      lo[size_t(i)] = a, hi[size_t(i)] = b, frac[size_t(i)] = f;
    }
  }
};

// The unscaled change per pixel: the tile drawn at full size from the working grid (bilinear,
// wrapping around the tile) times the mask, itself drawn from its own coarser plane.
Plane MarkDelta(const std::vector<float>& tile, const Plane& mask, int width, int height,
                int tile_cell, int mask_cell) {
  Plane delta(width, height);
  const int n = kRobustTile;
  const AxisSamples tx(width, tile_cell, n, true), ty(height, tile_cell, n, true);
  const AxisSamples mx(width, mask_cell, mask.width, false),
      my(height, mask_cell, mask.height, false);
  ForRowBands(height, [&](int begin, int end) {
    for (int y = begin; y < end; ++y) {
      const float* r0 = tile.data() + size_t(ty.lo[size_t(y)]) * n;
      const float* r1 = tile.data() + size_t(ty.hi[size_t(y)]) * n;
      const float fy = ty.frac[size_t(y)];
      const float* m0 = mask.Row(my.lo[size_t(y)]);
      const float* m1 = mask.Row(my.hi[size_t(y)]);
      const float gy = my.frac[size_t(y)];
      float* out = delta.Row(y);
      for (int x = 0; x < width; ++x) {
        const size_t a = size_t(tx.lo[size_t(x)]), b = size_t(tx.hi[size_t(x)]);
        const float f = tx.frac[size_t(x)];
        const float top = r0[a] + f * (r0[b] - r0[a]);
        const float bottom = r1[a] + f * (r1[b] - r1[a]);
        // A coarser mask row is shorter than the picture's: only a full-size one is read at x.
        float m;
        if (mask_cell > 1) {
          const size_t c = size_t(mx.lo[size_t(x)]), d = size_t(mx.hi[size_t(x)]);
          const float g = mx.frac[size_t(x)];
          const float mt = m0[c] + g * (m0[d] - m0[c]);
          const float mb = m1[c] + g * (m1[d] - m1[c]);
          m = mt + gy * (mb - mt);
        } else {
          m = m0[x];
        }
        out[x] = m * (top + fy * (bottom - top));
      }
    }
  });
  return delta;
}

// round(v) for |v| < 256 without a library call: this runs once per pixel and pass.
inline int RoundChange(float v) { return int(std::clamp(v, -255.0f, 255.0f) + 256.5f) - 256; }

// Adds round(scale * delta) to every channel of each pixel in every row_step-th row, clamped to
// 0..255; returns the sum of squared changes and writes only when apply is set. The rows run
// in bands on all cores; their integer sums are added up in row order afterwards, so the
// total is the same double on any number of threads.
double ApplyDelta(Image& image, const Plane& delta, float scale, bool apply, int row_step = 1) {
  const int channels = image.GetBpp() == 24 ? 3 : 1;
  const int rows = (delta.height + row_step - 1) / row_step;
  std::vector<int64_t> row_sums(size_t(rows), 0);
  ForRowBands(rows, [&](int begin, int end) {
    for (int i = begin; i < end; ++i) {
      const int y = i * row_step;
      uint8_t* bits = image.GetBits(uint32_t(delta.height - 1 - y));
      const float* d = delta.Row(y);
      int64_t row_sum = 0;
      if (channels == 3) {
        for (int x = 0; x < delta.width; ++x, bits += 3) {
          const int change = RoundChange(scale * d[x]);
          const int b = std::clamp(bits[0] + change, 0, 255),
                    g = std::clamp(bits[1] + change, 0, 255),
                    r = std::clamp(bits[2] + change, 0, 255);
          row_sum += (b - bits[0]) * (b - bits[0]) + (g - bits[1]) * (g - bits[1]) +
                     (r - bits[2]) * (r - bits[2]);
          if (apply) bits[0] = uint8_t(b), bits[1] = uint8_t(g), bits[2] = uint8_t(r);
        }
      } else {
        for (int x = 0; x < delta.width; ++x) {
          const int v = std::clamp(bits[x] + RoundChange(scale * d[x]), 0, 255);
          row_sum += (v - bits[x]) * (v - bits[x]);
          if (apply) bits[x] = uint8_t(v);
        }
      }
      row_sums[size_t(i)] = row_sum;
    }
  });
  double total = 0.0;
  for (const int64_t row_sum : row_sums) total += double(row_sum);
  return total;
}

// The tile as the working grid carries it from the origin on: grid cell x holds tile cell
// x + origin, cyclically.
std::vector<float> TileFromOrigin(const std::vector<float>& tile, const RobustOrigin& origin) {
  const int n = kRobustTile;
  std::vector<float> out(tile.size());
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x)
      out[size_t(y) * n + size_t(x)] =
          tile[size_t((y + origin[1]) % n) * n + size_t((x + origin[0]) % n)];
  return out;
}

// An origin that differs from picture to picture and stays the same for the same picture and
// identifier (a marked file is made again byte for byte): FNV-1a over every eighth row. It is a
// multiple of 8 cells, so that the chips keep their place against a halving of the picture and
// against JPEG's 8 x 8 blocks (an odd origin cost a quarter of the reads after JPEG 30 or a
// halving on 512-pixel photos); 256 origins are enough that averaged pictures fall out of step.
RobustOrigin OriginOf(const Image& image, uint64_t id) {
  uint64_t h = 0xCBF29CE484222325ull ^ id;
  const size_t row = size_t(image.GetWidth()) * image.GetBpp() / 8;
  for (uint32_t y = 0; y < image.GetHeight(); y += 8) {
    const uint8_t* bits = image.GetBits(y);
    for (size_t i = 0; i < row; ++i) h = (h ^ bits[i]) * 0x100000001B3ull;
  }
  h ^= h >> 29;
  constexpr int kStep = 8, kSteps = kRobustTile / kStep;
  return {kStep * int(h % kSteps), kStep * int((h >> 16) % kSteps)};
}

double PsnrOfSquares(double squares, size_t bytes) {
  if (squares <= 0.0) return INFINITY;
  return 10.0 * std::log10(255.0 * 255.0 * double(bytes) / squares);
}

}  // namespace

const char* RobustReadRefusal(const Image& image, std::string_view key) {
  if (!image.IsValid()) return kRobustNoPictureMessage;
  if (std::min(image.GetWidth(), image.GetHeight()) < kRobustMinReadSide)
    return kRobustTooSmallToReadMessage;
  if (key.empty()) return kRobustEmptyKeyMessage;
  return nullptr;
}

const char* RobustRefusal(const Image& image, std::string_view key) {
  if (!image.IsValid()) return kRobustNoPictureMessage;
  if (std::min(image.GetWidth(), image.GetHeight()) < kRobustMinSide) return kRobustTooSmallMessage;
  if (key.empty()) return kRobustEmptyKeyMessage;
  return nullptr;
}

std::string RobustExistingMark(const RobustReadResult& r) {
  if (r.found)
    return "The picture already carries a mark under this key, identifier " + FormatRobustId(r.id) +
           ".";
  if (r.unreadable)
    return "The picture already carries a mark under this key whose identifier cannot be read.";
  return {};
}

int RobustGridCell(uint32_t width, uint32_t height) {
  return std::max(1, int(std::lround(std::min(width, height) / 512.0)));
}

RobustEmbedResult EmbedRobustMark(Image& image, std::string_view key, uint64_t id,
                                  double target_psnr, std::optional<RobustOrigin> origin) {
  RobustEmbedResult result;
  if (const char* refusal = RobustRefusal(image, key)) {
    result.message = refusal;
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
  const std::vector<float> tile = TileFromOrigin(
      RobustTile(pattern, ConvEncode(RobustInfoBits(id))), origin.value_or(OriginOf(target, id)));
  const int width = int(target.GetWidth()), height = int(target.GetHeight());
  const int cell = RobustGridCell(target.GetWidth(), target.GetHeight());
  // The mask needs detail finer than the pattern's chips (2 cells), not the single pixel: on
  // large pictures it is worked out at half the grid's cell, which keeps embedding fast.
  const int mask_cell = std::max(1, cell / 2);
  const Plane delta =
      MarkDelta(tile, PerceptualMask(LumaGrid(target, mask_cell)), width, height, cell, mask_cell);

  // One global scale. The squared error grows as its square, so a few fixed-point steps on
  // every seventh row land near the target; whole-picture passes then settle it, rounding and
  // clamping included.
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
  // The sampled rows must not keep step with the tile's period in picture rows (128 cells),
  // or they would see the same few tile rows over and over.
  const int kSampleRows = cell % 7 == 0 ? 5 : 7;
  const int sampled_rows = (height + kSampleRows - 1) / kSampleRows;
  const double sample_goal = goal * double(sampled_rows) / double(height);
  for (int i = 0; i < 12; ++i) {
    const double squares = ApplyDelta(target, delta, float(scale), false, kSampleRows);
    if (squares > 0.0 && std::fabs(10.0 * std::log10(sample_goal / squares)) < 0.005) break;
    scale *= squares > 0.0 ? std::clamp(std::sqrt(sample_goal / squares), 0.5, 2.0) : 2.0;
  }
  // Marks a copy of the buffer's bytes; when the whole picture misses the target by more than
  // the sample did, the bytes come back and the scale is corrected.
  std::vector<uint8_t, UninitializedAllocator<uint8_t>> unmarked(bytes);
  CopyInBands(unmarked.data(), target.GetBits(0), bytes);
  double psnr = 0.0;
  for (int i = 0; i < 6; ++i) {
    const double squares = ApplyDelta(target, delta, float(scale), true);
    psnr = PsnrOfSquares(squares, bytes);
    if (std::fabs(psnr - target_psnr) < 0.05) break;
    CopyInBands(target.GetBits(0), unmarked.data(), bytes);
    scale *= squares > 0.0 ? std::clamp(std::sqrt(goal / squares), 0.5, 2.0) : 2.0;
  }
  if (std::fabs(psnr - target_psnr) > 0.1) {
    CopyInBands(target.GetBits(0), unmarked.data(), bytes);
    result.message = kRobustFlatMessage;
    return result;
  }
  // A picture whose own texture drowns the mark at this strength (fine noise, small and busy)
  // would be reported marked and then read nothing: it is refused instead.
  const RobustReadResult check = ReadRobustMark(target, key);
  if (!check.found || check.id != id) {
    CopyInBands(target.GetBits(0), unmarked.data(), bytes);
    result.message = kRobustNoReadBackMessage;
    return result;
  }
  if (convert) image = std::move(work);
  result.ok = true;
  result.psnr = psnr;
  return result;
}

bool LiftRobustMark(Image& image, std::string_view key, uint64_t id) {
  if (RobustRefusal(image, key) || (image.GetBpp() != 24 && image.GetBpp() != 8)) return false;
  const std::optional<RobustOrigin> origin = RobustTileOrigin(image, key);
  if (!origin) return false;
  const RobustPattern pattern = MakeRobustPattern(key);
  const std::vector<float> tile =
      TileFromOrigin(RobustTile(pattern, ConvEncode(RobustInfoBits(id))), *origin);
  const int width = int(image.GetWidth()), height = int(image.GetHeight());
  const int cell = RobustGridCell(image.GetWidth(), image.GetHeight());
  const int mask_cell = std::max(1, cell / 2);
  // The mark barely changes the mask, so the marked picture's own stands in for the original's.
  Plane delta =
      MarkDelta(tile, PerceptualMask(LumaGrid(image, mask_cell)), width, height, cell, mask_cell);
  // The mark's strength, by least squares on the fine detail of both (the picture's coarse
  // content would only add noise to it).
  Plane luma = LumaGrid(image, 1), luma_mean = luma, delta_mean = delta;
  BoxMean(luma_mean, 2);
  BoxMean(delta_mean, 2);
  double cross = 0.0, energy = 0.0;
  for (size_t i = 0; i < delta.v.size(); ++i) {
    const double d = double(delta.v[i]) - delta_mean.v[i];
    cross += (double(luma.v[i]) - luma_mean.v[i]) * d;
    energy += d * d;
  }
  if (!(energy > 0.0) || !(cross > 0.0)) return false;
  ApplyDelta(image, delta, float(-cross / energy), true);
  return true;
}

std::optional<uint64_t> ParseRobustId(std::string_view text) {
  if (text.size() == 16) {
    uint64_t id = 0;
    bool hex = true;
    for (char c : text) {
      int d;
      if (c >= '0' && c <= '9')
        d = c - '0';
      else if (c >= 'a' && c <= 'f')
        d = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F')
        d = c - 'A' + 10;
      else {
        hex = false;
        break;
      }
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
