// Reading the robust mark: whiten the copy, find the template's peaks in its spectrum (rotation,
// scale, mirror, aspect), fold the copy back onto one tile, find the pilot's offset, decode.
#include <fftw3.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <memory>
#include <numbers>
#include <optional>
#include <vector>

#include "watermark/robust_code.h"
#include "watermark/robust_mark.h"
#include "watermark/robust_pattern.h"
#include "watermark/robust_plane.h"

namespace lorvessan {

namespace {

constexpr int kWindow = 512;  // side of the transform that looks for the template
constexpr int kHalf = kWindow / 2 + 1;
constexpr double kAngleStep = 0.5;
constexpr double kScaleLow = 0.45, kScaleHigh = 2.3, kScaleStep = 1.01;
constexpr float kPeakCap = 10.0f;  // one stray peak must not carry a candidate alone
constexpr int kCandidatesPerSearch = 6;
constexpr int kFinerGridsUpTo = 4;  // the largest grid cell whose finer grids are tried
constexpr std::array<double, 6> kAspects = {0.95, 1.05, 0.9, 1.1, 0.85, 1.15};
constexpr std::array<double, 2> kShears = {0.1, -0.1};  // tan 5.7 degrees, unmirrored copies only

struct FloatBuffer {
  float* p;
  explicit FloatBuffer(size_t n) : p(fftwf_alloc_real(n)) {}
  ~FloatBuffer() { fftwf_free(p); }
  FloatBuffer(const FloatBuffer&) = delete;
  FloatBuffer& operator=(const FloatBuffer&) = delete;
};
struct ComplexBuffer {
  fftwf_complex* p;
  explicit ComplexBuffer(size_t n) : p(fftwf_alloc_complex(n)) {}
  ~ComplexBuffer() { fftwf_free(p); }
  ComplexBuffer(const ComplexBuffer&) = delete;
  ComplexBuffer& operator=(const ComplexBuffer&) = delete;
};

// Planned once; executing a plan on other (equally aligned) arrays is safe from any thread.
struct Plans {
  fftwf_plan window_forward;
  fftwf_plan tile_forward;
  fftwf_plan tile_inverse;
};

const Plans& SharedPlans() {
  static const Plans plans = [] {
    Plans p;
    FloatBuffer big(size_t(kWindow) * kWindow);
    ComplexBuffer big_out(size_t(kWindow) * kHalf);
    p.window_forward = fftwf_plan_dft_r2c_2d(kWindow, kWindow, big.p, big_out.p, FFTW_ESTIMATE);
    const int t = kRobustTile;
    FloatBuffer tile(size_t(t) * t);
    ComplexBuffer tile_out(size_t(t) * (t / 2 + 1));
    p.tile_forward = fftwf_plan_dft_r2c_2d(t, t, tile.p, tile_out.p, FFTW_ESTIMATE);
    p.tile_inverse = fftwf_plan_dft_c2r_2d(t, t, tile_out.p, tile.p, FFTW_ESTIMATE);
    return p;
  }();
  return plans;
}

struct Mat2 {
  double a = 1, b = 0, c = 0, d = 1;  // [a b; c d]
  double Det() const { return a * d - b * c; }
  Mat2 InverseTranspose() const {
    const double k = 1.0 / Det();
    return {d * k, -c * k, -b * k, a * k};
  }
};

// High-pass, then divided by the local deviation: a flat, unit-level spectrum in which the
// template's sinusoids stand out whatever the picture.
Plane Whiten(const Plane& grid) {
  Plane out = grid;
  BoxMean(out, 2);
  for (size_t i = 0; i < out.v.size(); ++i) out.v[i] = grid.v[i] - out.v[i];
  Plane energy(out.width, out.height);
  for (size_t i = 0; i < out.v.size(); ++i) energy.v[i] = out.v[i] * out.v[i];
  BoxMean(energy, 4);
  for (size_t i = 0; i < out.v.size(); ++i)
    out.v[i] = std::clamp(out.v[i] / (std::sqrt(std::max(0.0f, energy.v[i])) + 1.0f), -4.0f, 4.0f);
  return out;
}

// The magnitude spectrum of the central window, divided by its mean over each ring of equal
// radius, with the axes and the lowest frequencies cleared; and its 3 x 3 maximum for lookups
// on a coarse grid of candidates.
class Spectrum {
 public:
  explicit Spectrum(const Plane& z) : peak_(size_t(kWindow) * kHalf), dilated_(peak_.size()) {
    FloatBuffer in(size_t(kWindow) * kWindow);
    ComplexBuffer out(size_t(kWindow) * kHalf);
    std::fill(in.p, in.p + size_t(kWindow) * kWindow, 0.0f);
    const int w = std::min(z.width, kWindow), h = std::min(z.height, kWindow);
    const int x0 = (z.width - w) / 2, y0 = (z.height - h) / 2;
    for (int y = 0; y < h; ++y)
      std::copy(z.Row(y0 + y) + x0, z.Row(y0 + y) + x0 + w, in.p + size_t(y) * kWindow);
    fftwf_execute_dft_r2c(SharedPlans().window_forward, in.p, out.p);

    const int rings = kWindow;  // radius up to N / sqrt 2
    std::vector<double> ring_sum(size_t(rings), 0.0);
    std::vector<int> ring_count(size_t(rings), 0);
    for (int v = 0; v < kWindow; ++v) {
      const int fy = v <= kWindow / 2 ? v : v - kWindow;
      for (int u = 0; u < kHalf; ++u) {
        const float* c = out.p[size_t(v) * kHalf + size_t(u)];
        const float m = std::sqrt(c[0] * c[0] + c[1] * c[1]);
        peak_[size_t(v) * kHalf + size_t(u)] = m;
        const int r = int(std::lround(std::hypot(u, fy)));
        ring_sum[size_t(r)] += m;
        ring_count[size_t(r)]++;
      }
    }
    for (int v = 0; v < kWindow; ++v) {
      const int fy = v <= kWindow / 2 ? v : v - kWindow;
      for (int u = 0; u < kHalf; ++u) {
        float& m = peak_[size_t(v) * kHalf + size_t(u)];
        const int r = int(std::lround(std::hypot(u, fy)));
        const double mean = ring_sum[size_t(r)] / std::max(1, ring_count[size_t(r)]);
        const bool cleared = u <= 2 || std::abs(fy) <= 2 || r < 12;
        m = cleared || mean <= 0.0 ? 0.0f : float(m / mean);
      }
    }
    for (int v = 0; v < kWindow; ++v)
      for (int u = 0; u < kHalf; ++u) {
        float best = 0.0f;
        for (int dv = -1; dv <= 1; ++dv)
          for (int du = -1; du <= 1; ++du) best = std::max(best, At(u + du, v + dv));
        dilated_[size_t(v) * kHalf + size_t(u)] = best;
      }
  }

  // Value at frequency (fx, fy) in bins, by the symmetry of a real picture's spectrum.
  float Peak(double fx, double fy) const { return Lookup(peak_, fx, fy); }
  float Dilated(double fx, double fy) const { return Lookup(dilated_, fx, fy); }
  // Integer bins, fy may be negative.
  float PeakBin(int fx, int fy) const { return Lookup(peak_, fx, fy); }

 private:
  float At(int u, int v) const {
    if (u < 0 || u >= kHalf) return 0.0f;
    v = ((v % kWindow) + kWindow) % kWindow;
    return peak_[size_t(v) * kHalf + size_t(u)];
  }
  static float Lookup(const std::vector<float>& map, double fx, double fy) {
    if (fx < 0) {
      fx = -fx;
      fy = -fy;
    }
    // Rounding by truncation of a shifted value: lround is a library call, and this is the
    // innermost step of the search.
    const int u = int(fx + 0.5), v = int(fy + kWindow + 0.5) - kWindow;
    if (u >= kHalf || v >= kWindow / 2 || v <= -kWindow / 2) return 0.0f;
    return map[size_t((v + kWindow) % kWindow) * kHalf + size_t(u)];
  }

  std::vector<float> peak_, dilated_;
};

struct Candidate {
  Mat2 freq;  // maps the template's frequencies (cycles per pixel) to the copy's
  double score = 0.0;
};

// Template frequencies of the tile, in cycles per working pixel, mirrored when asked.
std::array<std::array<double, 2>, kRobustTemplatePeaks> TemplateFrequencies(
    const RobustPattern& pattern, bool mirrored) {
  std::array<std::array<double, 2>, kRobustTemplatePeaks> f;
  for (int k = 0; k < kRobustTemplatePeaks; ++k) {
    f[size_t(k)] = {double(pattern.sinusoids[size_t(k)].u) / kRobustTile,
                    double(pattern.sinusoids[size_t(k)].v) / kRobustTile};
    if (mirrored) f[size_t(k)][0] = -f[size_t(k)][0];
  }
  return f;
}

using Frequencies = std::array<std::array<double, 2>, kRobustTemplatePeaks>;

double TemplateScore(const Spectrum& spectrum, const Frequencies& f, const Mat2& m) {
  double score = 0.0;
  for (const auto& k : f)
    score += std::min(kPeakCap, spectrum.Peak(kWindow * (m.a * k[0] + m.b * k[1]),
                                              kWindow * (m.c * k[0] + m.d * k[1])));
  return score;
}

// Every rotation and scale on the coarse grid, for one distortion of the copy's own axes (an
// aspect ratio, a shear: its map of frequencies); the best few, each the
// best of its neighbourhood.
std::vector<Candidate> SearchTemplate(const Spectrum& spectrum, const Frequencies& f,
                                      const Mat2& distortion) {
  const Mat2& g = distortion;
  const int angles = int(180.0 / kAngleStep);
  const int scales = int(std::ceil(std::log(kScaleHigh / kScaleLow) / std::log(kScaleStep))) + 1;
  std::vector<float> scores(size_t(angles) * size_t(scales));
  std::vector<double> inv_scale(static_cast<size_t>(scales));
  for (int si = 0; si < scales; ++si)
    inv_scale[size_t(si)] = 1.0 / (kScaleLow * std::pow(kScaleStep, si));
  for (int ai = 0; ai < angles; ++ai) {
    const double t = ai * kAngleStep * std::numbers::pi / 180.0;
    const double c = std::cos(t), s = std::sin(t);
    std::array<std::array<double, 2>, kRobustTemplatePeaks> r;
    for (int k = 0; k < kRobustTemplatePeaks; ++k) {
      const double rx = c * f[size_t(k)][0] - s * f[size_t(k)][1];
      const double ry = s * f[size_t(k)][0] + c * f[size_t(k)][1];
      r[size_t(k)] = {kWindow * (g.a * rx + g.b * ry), kWindow * (g.c * rx + g.d * ry)};
    }
    float* row = scores.data() + size_t(ai) * size_t(scales);
    for (int si = 0; si < scales; ++si) {
      const double q = inv_scale[size_t(si)];
      float sum = 0.0f;
      for (const auto& p : r) sum += std::min(kPeakCap, spectrum.Dilated(p[0] * q, p[1] * q));
      row[si] = sum;
    }
  }
  std::vector<Candidate> out;
  for (int n = 0; n < kCandidatesPerSearch; ++n) {
    const auto it = std::max_element(scores.begin(), scores.end());
    if (*it <= 0.0f) break;
    const int index = int(it - scores.begin());
    const int ai = index / scales, si = index % scales;
    const double t = ai * kAngleStep * std::numbers::pi / 180.0;
    const double q = inv_scale[size_t(si)];
    Candidate cand;
    // Rotation, then the distortion of the copy's own axes, then the scale.
    const double c = std::cos(t), s = std::sin(t);
    cand.freq = {q * (g.a * c + g.b * s), q * (-g.a * s + g.b * c), q * (g.c * c + g.d * s),
                 q * (-g.c * s + g.d * c)};
    cand.score = *it;
    out.push_back(cand);
    for (int da = -6; da <= 6; ++da)
      for (int ds = -5; ds <= 5; ++ds) {
        const int a = ((ai + da) % angles + angles) % angles;
        const int s = si + ds;
        if (s >= 0 && s < scales) scores[size_t(a) * size_t(scales) + size_t(s)] = 0.0f;
      }
  }
  return out;
}

// Moves the candidate onto the measured peaks: each predicted peak is replaced by the largest
// bin near it, placed to sub-bin accuracy, and the 2 x 2 map fitted to them by least squares.
Candidate Refine(const Spectrum& spectrum, const Frequencies& f, Candidate cand) {
  for (int radius : {3, 2, 1}) {
    double sff[2][2] = {{0, 0}, {0, 0}}, sqf[2][2] = {{0, 0}, {0, 0}};
    int used = 0;
    for (const auto& k : f) {
      double fx = k[0], fy = k[1];
      double px = kWindow * (cand.freq.a * fx + cand.freq.b * fy);
      double py = kWindow * (cand.freq.c * fx + cand.freq.d * fy);
      if (px < 0) {
        px = -px, py = -py, fx = -fx, fy = -fy;
      }
      const int cx = int(std::lround(px)), cy = int(std::lround(py));
      float best = 0.0f;
      int bx = 0, by = 0;
      for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx) {
          const float v = spectrum.PeakBin(cx + dx, cy + dy);
          if (v > best) best = v, bx = cx + dx, by = cy + dy;
        }
      if (best < 3.0f || bx < 1) continue;
      auto offset = [](float l, float m, float r) {
        const float den = l - 2.0f * m + r;
        return den < 0.0f ? std::clamp(0.5f * (l - r) / den, -0.5f, 0.5f) : 0.0f;
      };
      const double qx =
          (bx + offset(spectrum.PeakBin(bx - 1, by), best, spectrum.PeakBin(bx + 1, by))) / kWindow;
      const double qy =
          (by + offset(spectrum.PeakBin(bx, by - 1), best, spectrum.PeakBin(bx, by + 1))) / kWindow;
      const double w = best;
      const double fv[2] = {fx, fy}, qv[2] = {qx, qy};
      for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) {
          sff[i][j] += w * fv[i] * fv[j];
          sqf[i][j] += w * qv[i] * fv[j];
        }
      ++used;
    }
    if (used < 3) break;
    const Mat2 ff{sff[0][0], sff[0][1], sff[1][0], sff[1][1]};
    const double det = ff.Det();
    if (std::fabs(det) < 1e-12) break;
    const Mat2 inv{ff.d / det, -ff.b / det, -ff.c / det, ff.a / det};
    cand.freq = {sqf[0][0] * inv.a + sqf[0][1] * inv.c, sqf[0][0] * inv.b + sqf[0][1] * inv.d,
                 sqf[1][0] * inv.a + sqf[1][1] * inv.c, sqf[1][0] * inv.b + sqf[1][1] * inv.d};
  }
  cand.score = TemplateScore(spectrum, f, cand.freq);
  return cand;
}

struct Synchronised {
  double z = 0.0;
  bool half_turn = false;
  bool negative = false;
  int dx = 0, dy = 0;       // the pilot's cyclic offset on the fold
  std::vector<float> tile;  // the folded copy, aligned with the pattern's tile
};

// Folds the whitened copy, resampled through the map, onto one tile, then finds the pilot's
// cyclic offset under both 180 degree hypotheses. The z-score is the peak's distance from the
// mean of all offsets, in standard deviations.
Synchronised Synchronise(const Plane& z, const Mat2& space,
                         const std::vector<std::complex<float>>& pilot_spectrum) {
  const int n = kRobustTile;
  // Each pixel of the copy is pushed back through the inverse map onto the tile's lattice and
  // shared bilinearly between the four nearest points: the work is one pass over the copy
  // whatever the scale or the turn.
  std::vector<float> pushed(size_t(n) * n, 0.0f), weight(size_t(n) * n, 0.0f);
  // A whole cell as the centre: the copy as it was marked then lands on the lattice exactly,
  // not shared between two points on a grid of odd width or height.
  const double cx = z.width / 2, cy = z.height / 2;
  const double det = space.Det();
  const Mat2 inv{space.d / det, -space.b / det, -space.c / det, space.a / det};
  for (int y = 0; y < z.height; ++y) {
    const float* row = z.Row(y);
    // A large offset keeps the lattice coordinates positive, so that truncation is floor.
    constexpr double kShift = 1 << 20;
    double px = inv.a * (0 - cx) + inv.b * (y - cy) + kShift;
    double py = inv.c * (0 - cx) + inv.d * (y - cy) + kShift;
    for (int x = 0; x < z.width; ++x, px += inv.a, py += inv.c) {
      const int ix = int(px), iy = int(py);
      const float fx = float(px - ix), fy = float(py - iy);
      const size_t x0 = size_t(ix & (n - 1)), x1 = size_t((ix + 1) & (n - 1));
      const size_t r0 = size_t(iy & (n - 1)) * n, r1 = size_t((iy + 1) & (n - 1)) * n;
      const float v = row[x];
      const float w00 = (1 - fx) * (1 - fy), w01 = fx * (1 - fy), w10 = (1 - fx) * fy,
                  w11 = fx * fy;
      pushed[r0 + x0] += w00 * v, weight[r0 + x0] += w00;
      pushed[r0 + x1] += w01 * v, weight[r0 + x1] += w01;
      pushed[r1 + x0] += w10 * v, weight[r1 + x0] += w10;
      pushed[r1 + x1] += w11 * v, weight[r1 + x1] += w11;
    }
  }
  std::vector<float> fold(size_t(n) * n, 0.0f);
  for (size_t i = 0; i < fold.size(); ++i)
    fold[i] = weight[i] > 0.0f ? pushed[i] / weight[i] : 0.0f;
  double mean = 0.0;
  for (float v : fold) mean += v;
  mean /= double(fold.size());
  for (float& v : fold) v -= float(mean);

  const Plans& plans = SharedPlans();
  const size_t half = size_t(n) * (n / 2 + 1);
  FloatBuffer real(size_t(n) * n);
  ComplexBuffer transformed(half), product(half);
  std::copy(fold.begin(), fold.end(), real.p);
  fftwf_execute_dft_r2c(plans.tile_forward, real.p, transformed.p);
  // The copy turned by 180 degrees folds to fold[-x], whose transform is the conjugate.
  std::array<std::vector<float>, 2> corr;
  for (int h = 0; h < 2; ++h) {
    for (size_t i = 0; i < half; ++i) {
      std::complex<float> f(transformed.p[i][0], transformed.p[i][1]);
      if (h == 0) f = std::conj(f);
      const std::complex<float> c = f * pilot_spectrum[i];
      product.p[i][0] = c.real();
      product.p[i][1] = c.imag();
    }
    fftwf_execute_dft_c2r(plans.tile_inverse, product.p, real.p);
    corr[size_t(h)].assign(real.p, real.p + size_t(n) * n);
  }
  // A negative of the copy correlates as strongly, with the sign turned: the peak is sought
  // both ways, and a negative one turns the folded tile's sign back.
  double sum = 0.0, sq = 0.0;
  float best = 0.0f;
  int best_h = 0, best_d = 0;
  for (int h = 0; h < 2; ++h)
    for (int i = 0; i < n * n; ++i) {
      const float v = corr[size_t(h)][size_t(i)];
      sum += v, sq += double(v) * v;
      if (std::fabs(v) > std::fabs(best)) best = v, best_h = h, best_d = i;
    }
  const double count = 2.0 * n * n;
  const double mu = sum / count, sd = std::sqrt(std::max(1e-30, sq / count - mu * mu));
  Synchronised out;
  out.negative = best < 0.0f;
  out.z = std::fabs(best - mu) / sd;
  out.half_turn = best_h == 1;
  const float sign = out.negative ? -1.0f : 1.0f;
  // fold[x] matches pilot[x + d]; the pattern's pixel t sits at fold[t - d] (fold[d - t] turned).
  const int dy = best_d / n, dx = best_d % n;
  out.dx = dx, out.dy = dy;
  out.tile.resize(fold.size());
  for (int ty = 0; ty < n; ++ty)
    for (int tx = 0; tx < n; ++tx) {
      int sy = (ty - dy + n) % n, sx = (tx - dx + n) % n;
      if (out.half_turn) sy = (n - sy) % n, sx = (n - sx) % n;
      out.tile[size_t(ty) * n + size_t(tx)] = sign * fold[size_t(sy) * n + size_t(sx)];
    }
  return out;
}

bool DecodeTile(const RobustPattern& pattern, const std::vector<float>& tile, uint64_t& id) {
  std::vector<float> soft(kRobustCodedBits, 0.0f);
  const int n = kRobustTile;
  for (int cy = 0; cy < kRobustChipsPerSide; ++cy)
    for (int cx = 0; cx < kRobustChipsPerSide; ++cx) {
      const float* r0 = tile.data() + size_t(cy * kRobustChip) * n + size_t(cx * kRobustChip);
      const float* r1 = r0 + n;
      const float chip = r0[0] + r0[1] + r1[0] + r1[1];
      const int k = cy * kRobustChipsPerSide + cx;
      soft[pattern.chip_bit[size_t(k)]] += float(pattern.chip_sign[size_t(k)]) * chip;
    }
  double sq = 0.0;
  for (float v : soft) sq += double(v) * v;
  const float norm = sq > 0.0 ? float(1.0 / std::sqrt(sq / kRobustCodedBits)) : 0.0f;
  for (float& v : soft) v *= norm;
  return RobustIdFromBits(ViterbiDecode(soft, kRobustInfoBits), id);
}

class Reader {
 public:
  Reader(const Image& image, std::string_view key, double score_bar, int cell)
      : score_bar_(score_bar), pattern_(MakeRobustPattern(key)), z_(Whiten(LumaGrid(image, cell))) {
    const int n = kRobustTile;
    // The copy is seen through the whitening high-pass, so the pilot is matched through the
    // same one (5 x 5 mean removed, around the tile).
    const std::vector<float> raw = RobustPilotTile(pattern_);
    std::vector<float> pilot(raw.size());
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x) {
        float mean = 0.0f;
        for (int dy = -2; dy <= 2; ++dy)
          for (int dx = -2; dx <= 2; ++dx)
            mean += raw[size_t((y + dy + n) % n) * n + size_t((x + dx + n) % n)];
        pilot[size_t(y) * n + size_t(x)] = raw[size_t(y) * n + size_t(x)] - mean / 25.0f;
      }
    FloatBuffer real(size_t(n) * n);
    ComplexBuffer transformed(size_t(n) * (n / 2 + 1));
    std::copy(pilot.begin(), pilot.end(), real.p);
    fftwf_execute_dft_r2c(SharedPlans().tile_forward, real.p, transformed.p);
    pilot_spectrum_.resize(size_t(n) * (n / 2 + 1));
    for (size_t i = 0; i < pilot_spectrum_.size(); ++i)
      pilot_spectrum_[i] = {transformed.p[i][0], transformed.p[i][1]};
  }

  /// Only the copy as it was marked, on this reader's grid.
  RobustReadResult RunAsMarked() {
    RobustReadResult result;
    result.ok = true;
    TryPlacement(Mat2{}, false, result);
    return result;
  }

  /// Where the tile starts on the grid of the copy as it was marked, when a mark reads there.
  std::optional<std::array<int, 2>> OriginAsMarked() {
    RobustReadResult result;
    if (!TryPlacement(Mat2{}, false, result) || last_.negative || last_.half_turn)
      return std::nullopt;
    // The fold's cell j holds grid cell j + width / 2 (its centre is the copy's); the tile's
    // cell t sits at fold cell t - d, so grid cell x carries tile cell x + d - width / 2.
    const int n = kRobustTile;
    return std::array<int, 2>{((last_.dx - z_.width / 2) % n + n) % n,
                              ((last_.dy - z_.height / 2) % n + n) % n};
  }

  RobustReadResult Run() {
    RobustReadResult result;
    result.ok = true;
    // The copy as it was marked (re-encoded at most) is tried before any search: the fold
    // needs no template then, which the texture of a busy or self-similar picture can hide
    // among peaks of its own while the pilot still stands out.
    if (TryPlacement(Mat2{}, false, result)) return result;
    if (TrySearch(false, Mat2{}, result) || TrySearch(true, Mat2{}, result)) return result;
    for (double aspect : kAspects) {
      const Mat2 d{1.0 / aspect, 0.0, 0.0, aspect};
      if (TrySearch(false, d, result) || TrySearch(true, d, result)) return result;
    }
    // A shear of the copy's x by k times y maps frequencies by [1 0; -k 1], of y by [1 -k; 0 1].
    for (double k : kShears)
      for (const Mat2& d : {Mat2{1.0, 0.0, -k, 1.0}, Mat2{1.0, -k, 0.0, 1.0}})
        if (TrySearch(false, d, result)) return result;
    return result;
  }

 private:
  bool TrySearch(bool mirrored, const Mat2& distortion, RobustReadResult& result) {
    if (!spectrum_) spectrum_.emplace(z_);
    const Frequencies f = TemplateFrequencies(pattern_, mirrored);
    std::vector<Candidate> cands;
    for (const Candidate& c : SearchTemplate(*spectrum_, f, distortion))
      cands.push_back(Refine(*spectrum_, f, c));
    std::stable_sort(cands.begin(), cands.end(),
                     [](const Candidate& a, const Candidate& b) { return a.score > b.score; });
    for (const Candidate& c : cands) {
      // The template maps frequencies by the inverse transpose of the map of positions; a
      // mirrored template means the copy is mirrored, which the fold undoes by reading x as -x.
      Mat2 space = c.freq.InverseTranspose();
      if (mirrored) space = {-space.a, space.b, -space.c, space.d};
      if (TryPlacement(space, mirrored, result)) return true;
    }
    return false;
  }

  // Folds the copy through the map and decodes; keeps the best score seen in the result.
  bool TryPlacement(const Mat2& space, bool mirrored, RobustReadResult& result) {
    last_ = Synchronise(z_, space, pilot_spectrum_);
    const Synchronised& sync = last_;
    const bool better = sync.z > result.score;
    uint64_t id = 0;
    const bool found = sync.z >= score_bar_ && DecodeTile(pattern_, sync.tile, id);
    if (better || found) {
      result.score = sync.z;
      Mat2 turned = space;
      if (sync.half_turn) turned = {-space.a, -space.b, -space.c, -space.d};
      // Undo the mirror to report the rotation of the unmirrored part; y runs down the rows,
      // so a turn counter-clockwise on screen is a negative angle in these coordinates.
      const Mat2 rot = mirrored ? Mat2{-turned.a, turned.b, -turned.c, turned.d} : turned;
      result.angle = -std::atan2(rot.c, rot.a) * 180.0 / std::numbers::pi;
      result.scale = std::sqrt(std::fabs(space.Det()));
      result.mirrored = mirrored;
      result.negative = sync.negative;
    }
    if (found) {
      result.found = true;
      result.id = id;
    }
    return found;
  }

  double score_bar_;
  RobustPattern pattern_;
  Plane z_;
  std::optional<Spectrum> spectrum_;
  Synchronised last_;  // of the last placement tried  // made at the first search
  std::vector<std::complex<float>> pilot_spectrum_;
};

}  // namespace

RobustReadResult ReadRobustMark(const Image& image, std::string_view key, double score_bar) {
  RobustReadResult result;
  if (const char* refusal = RobustReadRefusal(image, key)) {
    result.message = refusal;
    return result;
  }
  const int cell = RobustGridCell(image.GetWidth(), image.GetHeight());
  result = Reader(image, key, score_bar, cell).Run();
  // A photo shown at 1:1 inside a larger canvas (a screenshot of a page) carries its mark on a
  // finer grid than the canvas's own; its chips do not survive the coarser one. Each finer
  // grid is tried as marked, which costs one fold and no search.
  if (cell <= kFinerGridsUpTo)
    for (int finer = cell - 1; finer >= 1 && !result.found; --finer) {
      RobustReadResult as_marked = Reader(image, key, score_bar, finer).RunAsMarked();
      if (as_marked.found || as_marked.score > result.score) {
        // The scale is given on the canvas's grid, as every other reading's.
        as_marked.scale *= double(cell) / finer;
        result = as_marked;
      }
    }
  result.unreadable = !result.found && result.score >= kRobustPresentBar;
  return result;
}

std::optional<std::array<int, 2>> RobustTileOrigin(const Image& image, std::string_view key) {
  if (RobustReadRefusal(image, key)) return std::nullopt;
  return Reader(image, key, kRobustScoreBar, RobustGridCell(image.GetWidth(), image.GetHeight()))
      .OriginAsMarked();
}

}  // namespace lorvessan
