#pragma once
// VelmImageRoutines: the two-dimensional DCT the frequency-domain mark transforms its square
// block with, built on FFTW. The pair is orthonormal (DCT-II forward, DCT-III inverse), so it
// keeps the sum of squares and a change of +-2 to one coefficient survives the round trip
// through truncated grey values with its sign.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "matrix/matrix.h"

namespace lorvessan {

/// Coefficients of the forward transform of the n x n block whose element (j, i) is the byte
/// at i * stride + j, each wanted one given by its index v + u * n in the transformed matrix.
/// The block is never built: each row is transformed on its own and only the wanted columns
/// kept, so this needs a row and the kept columns instead of n x n doubles. Equal to DCT's
/// results up to rounding (compare two readings made by this function, not one of each). The
/// rows are spread over up to `jobs` threads (0: one per core); the result is the same bits
/// for any number.
std::vector<double> DctCoefficientsAt(const uint8_t* bits, size_t stride, int32_t n,
                                      const std::vector<size_t>& wanted, unsigned jobs = 0);

class VelmImageRoutines {
 public:
  VelmImageRoutines() = default;
  virtual ~VelmImageRoutines() = default;

  /// Transforms the square matrix `in`: direction 1 forward (grey values to coefficients, (0, 0)
  /// the lowest frequency), -1 inverse. A null `out` means in place; otherwise `out` receives
  /// the result and `in` stays. Any size N >= 1. Returns 0, or -1 (nothing changed) for a null
  /// or non-square matrix or another direction. Safe to call from several threads.
  virtual int DCT(CMatrix* in, CMatrix* out, int direction);

  /// The most threads a transform of this object uses when no other transform runs (0: up to
  /// eight, which suits the sizes a person marks; 1: always one). Any count gives the same bits.
  void SetMaxThreads(unsigned threads) { max_threads_ = threads; }

 private:
  unsigned max_threads_ = 0;
};

}  // namespace lorvessan
