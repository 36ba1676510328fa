#pragma once
// Float planes for the robust mark: the luma of a picture at full size or on a coarser grid,
// and the few neighbourhood filters the mask and the reader need.

#include <cstdint>
#include <vector>

#include "image/image.h"

namespace lorvessan {

/// A width x height float plane, rows top-down (row 0 is the top of the picture).
struct Plane {
  int width = 0, height = 0;
  std::vector<float> v;
  Plane() = default;
  Plane(int w, int h) : width(w), height(h), v(size_t(w) * size_t(h)) {}
  float* Row(int y) { return v.data() + size_t(y) * size_t(width); }
  const float* Row(int y) const { return v.data() + size_t(y) * size_t(width); }
};

/// Luma (0.299 R + 0.587 G + 0.114 B; palette entries for indexed pictures) averaged over
/// cell x cell blocks; a last partial block is dropped. cell 1 gives the full-size luma.
Plane LumaGrid(const Image& image, int cell);

/// Mean over the (2 radius + 1)^2 square around each pixel, edges repeated.
Plane BoxMean(const Plane& in, int radius);

/// Minimum over the (2 radius + 1)^2 square around each pixel, edges repeated.
Plane BoxMin(const Plane& in, int radius);

}  // namespace lorvessan
