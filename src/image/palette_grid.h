#pragma once
// Nearest-colour search in a palette without scanning all of it per pixel. The colour cube is
// cut into cells of 8 x 8 x 8 colours; each cell keeps the palette entries that can be nearest
// to some colour inside it (an entry whose closest point in the cell is no farther than the
// best entry's farthest point), nearest to the cell first, so a search compares a handful of
// entries and stops at the first group that cannot hold one as near as the best so far. A
// cell with one such entry answers for all its colours at once. Cells are filled on first
// use: a picture meets only a part of the cube. Every entry that ties for nearest is in the
// list, so callers pick among ties exactly as a scan of the whole palette would. Not
// thread-safe: one grid per thread.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "image/image.h"

namespace lorvessan {

class PaletteGrid {
 public:
  /// Four candidates side by side, so that a search works out four distances at once. A list
  /// whose length is not a multiple of four ends in entries too far away to be chosen.
  struct Group {
    static constexpr int kSize = 4;
    int16_t r[kSize], g[kSize], b[kSize];
    uint8_t index[kSize];  // positions in the palette
    int32_t reach;         // squared distance from the cell to the group's nearest entry
  };
  static_assert(sizeof(Group) == 32, "two groups to a cache line");

  /// A palette entry and, in a cell's list, its reach.
  struct Entry {
    int32_t r, g, b;
    uint32_t index;
    int32_t reach;
  };

  /// What a cell holds: the one entry nearest to all its colours (only >= 0), or else its
  /// groups by increasing reach, followed by a group whose reach no distance reaches.
  struct Cell {
    int32_t only;
    const Group* groups;
  };

  /// The palette must not be empty and must hold at most 256 entries.
  explicit PaletteGrid(const std::vector<RGBQuad>& palette);

  Cell CellOf(uint8_t r, uint8_t g, uint8_t b) {
    const uint32_t cell = uint32_t(r >> kCellBits) << (2 * kAxisBits) |
                          uint32_t(g >> kCellBits) << kAxisBits | uint32_t(b >> kCellBits);
    if (cells_[cell] == kUnfilled) Fill(cell);
    const uint32_t v = cells_[cell];
    if (v & kOnly) return {int32_t(v & 0xFF), nullptr};
    return {-1, groups_.data() + v};
  }

  /// The nearest entry, the lowest index among equally near ones: Image::GetNearestIndex's
  /// answer.
  uint8_t Nearest(uint8_t r, uint8_t g, uint8_t b) {
    // On the grey ramp the distance to entry i is 3i^2 - 2i(r + g + b) plus a constant,
    // least at the integer nearest to (r + g + b) / 3, which is never halfway.
    if (grey_ramp_) return uint8_t((uint32_t{r} + g + b + 1) / 3);
    const Cell cell = CellOf(r, g, b);
    if (cell.only >= 0) return uint8_t(cell.only);
    // Distance and index in one key: the least key is the nearest entry with the lowest index.
    int32_t best = LeastKey(cell.groups[0], r, g, b);
    for (const Group* group = cell.groups + 1; group->reach <= (best >> 8); ++group)
      best = std::min(best, LeastKey(*group, r, g, b));
    return uint8_t(best & 0xFF);
  }

 private:
  static constexpr int kCellBits = 3;
  static constexpr int kAxisBits = 8 - kCellBits;
  static constexpr uint32_t kUnfilled = UINT32_MAX;
  static constexpr uint32_t kOnly = 0x80000000u;  // with the entry's index in the low byte

  static int32_t LeastKey(const Group& group, int32_t r, int32_t g, int32_t b) {
    int32_t key[Group::kSize];
    for (int k = 0; k < Group::kSize; ++k) {
      const int32_t dr = group.r[k] - r, dg = group.g[k] - g, db = group.b[k] - b;
      key[k] = (dr * dr + dg * dg + db * db) << 8 | int32_t(group.index[k]);
    }
    const int32_t low = key[0] < key[1] ? key[0] : key[1];
    const int32_t high = key[2] < key[3] ? key[2] : key[3];
    return low < high ? low : high;
  }

  void Fill(uint32_t cell);

  std::vector<Entry> palette_;
  bool grey_ramp_ = false;
  std::vector<uint32_t> cells_;  // kUnfilled, kOnly | index, or the first group's position
  std::vector<Group> groups_;
  std::vector<std::vector<Entry>> blocks_;  // the lists of blocks of cells, empty until used
  std::vector<Entry> scratch_;
};

}  // namespace lorvessan
