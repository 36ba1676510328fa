#include "imageops/spam.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace lorvessan {

namespace {

constexpr int kValues = 2 * kSpamT + 1;  // -3..3
constexpr size_t kGroup = kValues * kValues * kValues;

// Adds the transition probabilities of the chains of differences that start at (y, x) and
// step by (dy, dx), for every start whose three differences lie inside, to out (weight 1/4).
void AddDirection(const SampleRows& rows, int dy, int dx, double* out) {
  const int h = int(rows.size()), w = h ? int(rows[0].size()) : 0;
  std::array<uint64_t, kGroup> counts{};
  // A chain needs four samples: (y, x) to (y + 3 dy, x + 3 dx).
  for (int y = 0; y < h; ++y) {
    const int y3 = y + 3 * dy;
    if (y3 < 0 || y3 >= h) continue;
    for (int x = 0; x < w; ++x) {
      const int x3 = x + 3 * dx;
      if (x3 < 0 || x3 >= w) continue;
      int d[3];
      for (int k = 0; k < 3; ++k) {
        const int a = rows[size_t(y + k * dy)][size_t(x + k * dx)];
        const int b = rows[size_t(y + (k + 1) * dy)][size_t(x + (k + 1) * dx)];
        d[k] = std::clamp(a - b, -kSpamT, kSpamT) + kSpamT;
      }
      ++counts[size_t((d[0] * kValues + d[1]) * kValues + d[2])];
    }
  }
  // Pr(third | first, second): each group of seven counts over its own sum.
  for (size_t pair = 0; pair < kGroup / kValues; ++pair) {
    uint64_t sum = 0;
    for (int v = 0; v < kValues; ++v) sum += counts[pair * kValues + size_t(v)];
    if (sum == 0) continue;
    for (int v = 0; v < kValues; ++v)
      out[pair * kValues + size_t(v)] +=
          double(counts[pair * kValues + size_t(v)]) / double(sum) / 4.0;
  }
}

}  // namespace

std::array<double, kSpamFeatures> SpamFeatures(const SampleRows& rows) {
  std::array<double, kSpamFeatures> f{};
  // Straight: right, left, down, up; diagonal: the four corners.
  for (auto [dy, dx] : {std::pair{0, 1}, {0, -1}, {1, 0}, {-1, 0}})
    AddDirection(rows, dy, dx, f.data());
  for (auto [dy, dx] : {std::pair{1, 1}, {-1, -1}, {-1, 1}, {1, -1}})
    AddDirection(rows, dy, dx, f.data() + kGroup);
  return f;
}

double SpamScore(const std::array<double, kSpamFeatures>& features) {
  double score = kSpamBias;
  for (size_t i = 0; i < kSpamFeatures; ++i) score += kSpamWeights[i] * features[i];
  return score;
}

double HcfCenterOfMass(const SampleRows& rows) {
  const size_t h = rows.size(), w = h ? rows[0].size() : 0;
  if (h < 2 || w < 2) return 0.0;
  // The adjacency histogram of horizontal and vertical neighbours.
  std::vector<double> hist(256 * 256, 0.0);
  for (size_t y = 0; y < h; ++y)
    for (size_t x = 0; x < w; ++x) {
      if (x + 1 < w) hist[size_t(rows[y][x]) * 256 + rows[y][x + 1]] += 1;
      if (y + 1 < h) hist[size_t(rows[y][x]) * 256 + rows[y + 1][x]] += 1;
    }
  constexpr size_t kHalf = 128;
  std::vector<double> cosine(256), sine(256);
  for (size_t i = 0; i < 256; ++i) {
    cosine[i] = std::cos(2 * std::numbers::pi * double(i) / 256.0);
    sine[i] = std::sin(2 * std::numbers::pi * double(i) / 256.0);
  }
  // The two-dimensional DFT, only at the frequencies the centre of mass uses: rows first.
  std::vector<double> re(256 * kHalf, 0.0), im(256 * kHalf, 0.0);
  for (size_t m = 0; m < 256; ++m)
    for (size_t n = 0; n < 256; ++n) {
      const double v = hist[m * 256 + n];
      if (v == 0) continue;
      for (size_t l = 0; l < kHalf; ++l) {
        const size_t t = (l * n) & 255;
        re[m * kHalf + l] += v * cosine[t];
        im[m * kHalf + l] -= v * sine[t];
      }
    }
  double weighted = 0, total = 0;
  for (size_t k = 0; k < kHalf; ++k)
    for (size_t l = 0; l < kHalf; ++l) {
      double r = 0, i = 0;
      for (size_t m = 0; m < 256; ++m) {
        const size_t t = (k * m) & 255;
        // (re + i im) (cos - i sin)
        r += re[m * kHalf + l] * cosine[t] + im[m * kHalf + l] * sine[t];
        i += im[m * kHalf + l] * cosine[t] - re[m * kHalf + l] * sine[t];
      }
      const double magnitude = std::hypot(r, i);
      weighted += double(k + l) * magnitude;
      total += magnitude;
    }
  return total > 0 ? weighted / total : 0.0;
}

SampleRows HalveChannel(const SampleRows& rows) {
  const size_t h = rows.size() / 2, w = rows.empty() ? 0 : rows[0].size() / 2;
  SampleRows half(h, std::vector<uint8_t>(w));
  for (size_t y = 0; y < h; ++y)
    for (size_t x = 0; x < w; ++x)
      half[y][x] = uint8_t((rows[2 * y][2 * x] + rows[2 * y][2 * x + 1] + rows[2 * y + 1][2 * x] +
                            rows[2 * y + 1][2 * x + 1]) /
                           4);
  return half;
}

double CalibratedHcfCom(const SampleRows& rows) {
  const double half = HcfCenterOfMass(HalveChannel(rows));
  return half > 0 ? HcfCenterOfMass(rows) / half : 0.0;
}

}  // namespace lorvessan
