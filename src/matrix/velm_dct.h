#pragma once
// VelmImageRoutines: the two-dimensional DCT the frequency-domain mark transforms its square
// block with, built on FFTW. The pair is orthonormal (DCT-II forward, DCT-III inverse), so it
// keeps the sum of squares and a change of +-2 to one coefficient survives the round trip
// through truncated grey values with its sign.

#include "matrix/matrix.h"

namespace lorvessan {

class VelmImageRoutines {
 public:
  VelmImageRoutines() = default;
  virtual ~VelmImageRoutines() = default;

  /// Transforms the square matrix `in`: direction 1 forward (grey values to coefficients, (0, 0)
  /// the lowest frequency), -1 inverse. A null `out` means in place; otherwise `out` receives
  /// the result and `in` stays. Any size N >= 1. Returns 0, or -1 (nothing changed) for a null
  /// or non-square matrix or another direction. Safe to call from several threads.
  virtual int DCT(CMatrix* in, CMatrix* out, int direction);
};

}  // namespace lorvessan
