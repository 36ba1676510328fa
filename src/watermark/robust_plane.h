#pragma once
// Float planes for the robust mark: the luma of a picture at full size or on a coarser grid,
// and the few neighbourhood filters the mask and the reader need.

#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "image/image.h"

namespace lorvessan {

/// Leaves new elements uninitialised: every plane is written whole before it is read, and on
/// large pictures zeroing first would cost as much as the filter.
template <class T>
struct UninitializedAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UninitializedAllocator<U>;
  };
  UninitializedAllocator() = default;
  template <class U>
  UninitializedAllocator(const UninitializedAllocator<U>&) noexcept {}
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

/// A width x height float plane, rows top-down (row 0 is the top of the picture); new planes
/// hold no defined values until written.
struct Plane {
  int width = 0, height = 0;
  std::vector<float, UninitializedAllocator<float>> v;
  Plane() = default;
  Plane(int w, int h) : width(w), height(h), v(size_t(w) * size_t(h)) {}
  float* Row(int y) { return v.data() + size_t(y) * size_t(width); }
  const float* Row(int y) const { return v.data() + size_t(y) * size_t(width); }
};

/// Runs body(begin, end) over bands of the rows 0 .. rows - 1 on all cores (on the calling
/// thread when the rows are few), for work where each row's result depends on that row alone.
void ForRowBands(int rows, const std::function<void(int begin, int end)>& body);

/// Luma (0.299 R + 0.587 G + 0.114 B; palette entries for indexed pictures) averaged over
/// cell x cell blocks; a last partial block is dropped. cell 1 gives the full-size luma.
Plane LumaGrid(const Image& image, int cell);

/// Replaces each pixel by the mean over the (2 radius + 1)^2 square around it, edges repeated.
void BoxMean(Plane& plane, int radius);

/// Replaces each pixel by the minimum over the (2 radius + 1)^2 square around it (the pixels
/// that exist).
void BoxMin(Plane& plane, int radius);

}  // namespace lorvessan
