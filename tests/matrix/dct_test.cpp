// VelmImageRoutines::DCT: an exact, orthonormal two-dimensional DCT pair for any size.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "matrix/velm_dct.h"

namespace lorvessan {
namespace {

// The state starts at salt and wraps modulo 2^32, so the same n and salt give the same matrix on
// every run; OutputFormAndRefusals relies on that when it rebuilds its input for comparison. SetAt
// takes the column first, so v runs along a row and u counts the rows.
CMatrix Pattern(int32_t n, uint32_t salt) {
  CMatrix m(n, n);
  uint32_t x = salt;
  for (int32_t u = 0; u < n; ++u)
    for (int32_t v = 0; v < n; ++v) {
      x = x * 1664525u + 1013904223u;
      m.SetAt(v, u, double(x >> 24));  // grey values 0..255
    }
  return m;
}

// An orthonormal transform keeps this sum unchanged, so comparing it before and after shows a
// wrong scale factor that a forward and inverse pair could cancel between them.
double SumOfSquares(const CMatrix& m) {
  double sum = 0;
  for (int32_t u = 0; u < m.GetNumRows(); ++u)
    for (int32_t v = 0; v < m.GetNumColumns(); ++v) sum += m.GetAt(v, u) * m.GetAt(v, u);
  return sum;
}

TEST(VelmDct, InverseOfForwardGivesTheInputBack) {
  for (int32_t n : {1, 2, 3, 7, 8, 13, 20, 31, 64, 97}) {
    CMatrix input = Pattern(n, uint32_t(n));
    CMatrix m(input);
    VelmImageRoutines dct;
    ASSERT_EQ(dct.DCT(&m, nullptr, 1), 0);
    EXPECT_NE(m.Elements(), input.Elements());  // the shared input was not written
    // The tolerance is relative because the sum grows with n: at 97 it can reach 97 * 97 * 255^2,
    // about 6.1e8, where rounding alone exceeds 1e-9.
    EXPECT_NEAR(SumOfSquares(m), SumOfSquares(input), 1e-9 * SumOfSquares(input)) << n;
    ASSERT_EQ(dct.DCT(&m, nullptr, -1), 0);
    double worst = 0;
    for (int32_t u = 0; u < n; ++u)
      for (int32_t v = 0; v < n; ++v)
        worst = std::max(worst, std::fabs(m.GetAt(v, u) - input.GetAt(v, u)));
    EXPECT_LT(worst, 1e-9) << "N = " << n;
  }
}

// The reference is the plain quadruple loop, affordable only for small n; 5 and 6 cover an odd and
// an even size.
TEST(VelmDct, AgreesWithTheDirectFormula) {
  for (int32_t n : {5, 6}) {
    CMatrix input = Pattern(n, 7);
    CMatrix fast(input);
    VelmImageRoutines().DCT(&fast, nullptr, 1);
    // These factors make the basis orthonormal: for n = 5, about 0.447 at k = 0 and 0.632
    // elsewhere.
    auto c = [n](int32_t k) { return std::sqrt((k == 0 ? 1.0 : 2.0) / n); };
    for (int32_t u = 0; u < n; ++u)
      for (int32_t v = 0; v < n; ++v) {
        double sum = 0;
        for (int32_t i = 0; i < n; ++i)
          for (int32_t j = 0; j < n; ++j)
            sum += input.GetAt(j, i) * std::cos(std::numbers::pi * (2 * i + 1) * u / (2.0 * n)) *
                   std::cos(std::numbers::pi * (2 * j + 1) * v / (2.0 * n));
        EXPECT_NEAR(fast.GetAt(v, u), c(u) * c(v) * sum, 1e-9) << "(" << v << ", " << u << ")";
      }
  }
}

// Bytes of a fixed pseudo-random sequence.
std::vector<uint8_t> NoiseBytes(size_t count, uint32_t seed) {
  std::vector<uint8_t> bytes(count);
  for (uint8_t& b : bytes) b = uint8_t((seed = seed * 1664525u + 1013904223u) >> 24);
  return bytes;
}

TEST(VelmDct, CoefficientsAtAgreeWithTheWholeTransform) {
  // A buffer wider than the square, as an image row with padding is.
  const int32_t n = 37;
  const size_t stride = 41;
  const std::vector<uint8_t> bytes = NoiseBytes(stride * n, 5);
  CMatrix block(n, n);
  // Only the first 37 of each 41 bytes belong to the square, so row 1 starts at byte 41 but at
  // element 37.
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = 0; j < n; ++j) block.SetAt(j, i, bytes[size_t(i) * stride + size_t(j)]);
  VelmImageRoutines().DCT(&block, nullptr, 1);
  // Positions are column + row * n, without the padding: 5 + 3 * 37 = 116 is column 5 of row 3.
  // The list is unsorted and holds 1 twice, so results must follow the order of the request,
  // repeats included.
  const std::vector<size_t> wanted = {0, 1, size_t(n), 5 + 3 * size_t(n), 36 + 20 * size_t(n), 1};
  const std::vector<double> got = DctCoefficientsAt(bytes.data(), stride, n, wanted);
  ASSERT_EQ(got.size(), wanted.size());
  for (size_t w = 0; w < wanted.size(); ++w)
    EXPECT_NEAR(got[w], block.Elements()[wanted[w]], 1e-9) << wanted[w];
}

TEST(VelmDct, CoefficientsAtAreTheSameBitsOnAnyNumberOfThreads) {
  // Large enough for several bands of rows, with bands of unequal size.
  const int32_t n = 1100;
  const size_t stride = 1104;
  const std::vector<uint8_t> bytes = NoiseBytes(stride * n, 11);
  std::vector<size_t> wanted;
  // 7919 shares no factor with 1100 * 1100, so the 300 positions are distinct, and each step moves
  // about seven rows on.
  for (size_t k = 0; k < 300; ++k) wanted.push_back((k * 7919) % (size_t(n) * n));
  const std::vector<double> one = DctCoefficientsAt(bytes.data(), stride, n, wanted, 1);
  for (unsigned jobs : {2u, 3u, 0u}) {
    const std::vector<double> many = DctCoefficientsAt(bytes.data(), stride, n, wanted, jobs);
    ASSERT_EQ(many.size(), one.size());
    // Comparing bytes is stricter than ==, which would accept -0.0 for 0.0.
    for (size_t w = 0; w < wanted.size(); ++w)
      ASSERT_EQ(std::memcmp(&many[w], &one[w], sizeof(double)), 0)
          << "jobs " << jobs << ", " << wanted[w];
  }
}

TEST(VelmDct, OutputFormAndRefusals) {
  CMatrix input = Pattern(4, 3);
  CMatrix out;
  VelmImageRoutines dct;
  ASSERT_EQ(dct.DCT(&input, &out, 1), 0);
  EXPECT_EQ(input.GetAt(0, 0), Pattern(4, 3).GetAt(0, 0));
  double mean = 0;
  for (int32_t u = 0; u < 4; ++u)
    for (int32_t v = 0; v < 4; ++v) mean += input.GetAt(v, u) / 16;
  EXPECT_NEAR(out.GetAt(0, 0), mean * 4, 1e-9);  // the lowest frequency is N x the mean

  // Three columns by two rows is not square, so it is refused; the 5 shows afterwards that the
  // refused call wrote nothing there.
  CMatrix wide(3, 2);
  wide.SetAt(0, 0, 5);
  EXPECT_EQ(dct.DCT(&wide, nullptr, 1), -1);
  EXPECT_EQ(dct.DCT(&input, nullptr, 0), -1);
  EXPECT_EQ(dct.DCT(nullptr, nullptr, 1), -1);
  EXPECT_EQ(wide.GetAt(0, 0), 5);
}

}  // namespace
}  // namespace lorvessan
