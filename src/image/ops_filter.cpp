// Neighbourhood filters: the 3 x 3 median and blur a photograph meets on its way round the web.
#include <algorithm>
#include <array>
#include <cstdint>

#include "image/ops.h"
#include "image/row_bands.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lorvessan {

namespace {

// True for an 8-bit palette whose entry i is grey level i: its indices are the grey values.
bool IsGreyRamp(const Image& image) {
  if (image.GetBpp() != 8) return false;
  const std::vector<RGBQuad>& palette = image.GetPalette();
  if (palette.size() != 256) return false;
  for (size_t i = 0; i < palette.size(); ++i)
    if (palette[i].rgbRed != i || palette[i].rgbGreen != i || palette[i].rgbBlue != i) return false;
  return true;
}

// The 3 x 3 neighbourhood of a component, row below first: w[3 * r + k] is row r, column k.
// Kernels work it out for one component, and with SSE2 for sixteen side by side.
#if defined(__SSE2__)
using Lanes = __m128i;
#endif

// The median by a fixed network of 19 exchanges (Paeth's), the same value a sort gives.
struct Median {
  template <class V, class Min, class Max>
  static V Network(V p[9], Min min, Max max) {
    auto sort = [&](int a, int b) {
      const V low = min(p[a], p[b]);
      p[b] = max(p[a], p[b]);
      p[a] = low;
    };
    sort(1, 2), sort(4, 5), sort(7, 8), sort(0, 1), sort(3, 4), sort(6, 7), sort(1, 2), sort(4, 5);
    sort(7, 8), sort(0, 3), sort(5, 8), sort(4, 7), sort(3, 6), sort(1, 4), sort(2, 5), sort(4, 7);
    sort(4, 2), sort(6, 4), sort(4, 2);
    return p[4];
  }
  static uint8_t One(uint8_t p[9]) {
    return Network(
        p, [](uint8_t a, uint8_t b) { return std::min(a, b); },
        [](uint8_t a, uint8_t b) { return std::max(a, b); });
  }
#if defined(__SSE2__)
  static Lanes Sixteen(Lanes p[9]) {
    return Network(
        p, [](Lanes a, Lanes b) { return _mm_min_epu8(a, b); },
        [](Lanes a, Lanes b) { return _mm_max_epu8(a, b); });
  }
#endif
};

// Weights 1 2 1 by 1 2 1, over 16, rounded; 16 * 255 + 8 fits 16 bits.
struct Blur {
  static uint8_t One(const uint8_t w[9]) {
    const unsigned sum =
        w[0] + 2u * w[1] + w[2] + 2u * w[3] + 4u * w[4] + 2u * w[5] + w[6] + 2u * w[7] + w[8];
    return uint8_t((sum + 8) / 16);
  }
#if defined(__SSE2__)
  static Lanes Sixteen(const Lanes w[9]) {
    const Lanes zero = _mm_setzero_si128();
    auto half = [&](auto widen) {
      auto row = [&](int r) {  // 1 2 1 across
        return _mm_add_epi16(_mm_add_epi16(widen(w[3 * r]), widen(w[3 * r + 2])),
                             _mm_slli_epi16(widen(w[3 * r + 1]), 1));
      };
      const Lanes sum = _mm_add_epi16(_mm_add_epi16(row(0), row(2)), _mm_slli_epi16(row(1), 1));
      return _mm_srli_epi16(_mm_add_epi16(sum, _mm_set1_epi16(8)), 4);
    };
    const Lanes low = half([&](Lanes v) { return _mm_unpacklo_epi8(v, zero); });
    const Lanes high = half([&](Lanes v) { return _mm_unpackhi_epi8(v, zero); });
    return _mm_packus_epi16(low, high);
  }
#endif
};

// Runs the kernel for every component, its window the 3 x 3 neighbourhood of that component
// in the unfiltered image, edges repeated. Away from the left and right edges the neighbours
// of a row's bytes lie a pixel to either side, sixteen bytes at a time.
template <class Kernel>
bool Filter3x3(Image& image) {
  if (!image.IsValid()) return false;
  if (image.IsIndexed() && !IsGreyRamp(image) && !image.IncreaseBpp(24)) return false;
  const Image source = image;
  const uint32_t width = image.GetWidth(), height = image.GetHeight();
  const uint32_t channels = image.GetBpp() / 8;
  ForEachRowBand(height, width, [&](uint32_t first, uint32_t end) {
    uint8_t window[9];
    for (uint32_t y = first; y < end; ++y) {
      const uint8_t* rows[3] = {source.GetBits(y == 0 ? 0 : y - 1), source.GetBits(y),
                                source.GetBits(y + 1 == height ? y : y + 1)};
      uint8_t* out = image.GetBits(y);
      auto clamped = [&](uint32_t x) {
        const size_t columns[3] = {size_t(x == 0 ? 0 : x - 1) * channels, size_t(x) * channels,
                                   size_t(x + 1 == width ? x : x + 1) * channels};
        for (uint32_t c = 0; c < channels; ++c) {
          for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k) window[3 * r + k] = rows[r][columns[k] + c];
          out[size_t(x) * channels + c] = Kernel::One(window);
        }
      };
      clamped(0);
      if (width == 1) continue;
      const size_t last = size_t(width - 1) * channels;  // the right edge's first byte
      size_t i = channels;
#if defined(__SSE2__)
      for (; i + 16 <= last; i += 16) {
        Lanes w[9];
        for (int r = 0; r < 3; ++r)
          for (int k = 0; k < 3; ++k)
            w[3 * r + k] = _mm_loadu_si128(
                reinterpret_cast<const Lanes*>(rows[r] + i + k * channels - channels));
        _mm_storeu_si128(reinterpret_cast<Lanes*>(out + i), Kernel::Sixteen(w));
      }
#endif
      for (; i < last; ++i) {
        for (int r = 0; r < 3; ++r)
          for (int k = 0; k < 3; ++k) window[3 * r + k] = rows[r][i + k * channels - channels];
        out[i] = Kernel::One(window);
      }
      clamped(width - 1);
    }
  });
  return true;
}

}  // namespace

bool Median3x3(Image& image) { return Filter3x3<Median>(image); }

bool Blur3x3(Image& image) { return Filter3x3<Blur>(image); }

}  // namespace lorvessan
