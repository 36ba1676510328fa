#pragma once
// Splits the rows of an image among the threads of the shared worker pool for the pixel
// operations whose rows are independent.

#include <cstddef>
#include <cstdint>
#include <functional>

namespace lorvessan {

/// Calls band(first, end) for consecutive bands of rows covering 0 .. rows on the shared pool
/// (the calling thread takes its share), one band per thread of the pool at most and none of under
/// about 64K pixels, so a small image runs on the calling thread alone. The first exception a
/// band throws is thrown again once every band is done.
void ForEachRowBand(uint32_t rows, uint64_t pixels_per_row,
                    const std::function<void(uint32_t first, uint32_t end)>& band);

/// Copies bytes from `from` to `to` (not overlapping) on every core for a large buffer: the
/// first touch of fresh pages costs more than the copy itself, and the threads share it.
void CopyInBands(uint8_t* to, const uint8_t* from, size_t bytes);

/// The same, with bands of about equal total weight instead of equal numbers of rows, for work
/// whose cost changes from row to row (weight(row) >= 0, asked once per row).
void ForEachWeightedRowBand(uint32_t rows, uint64_t pixels_per_row,
                            const std::function<double(uint32_t row)>& weight,
                            const std::function<void(uint32_t first, uint32_t end)>& band);

}  // namespace lorvessan
