#include "image/palette_grid.h"

namespace lorvessan {

namespace {

// Squared distance along one axis from v to the nearest and the farthest value of lo..hi.
int32_t NearSquare(int32_t v, int32_t lo, int32_t hi) {
  const int32_t d = v < lo ? lo - v : v > hi ? v - hi : 0;
  return d * d;
}
int32_t FarSquare(int32_t v, int32_t lo, int32_t hi) {
  const int32_t d = std::max(v - lo, hi - v);
  return d * d;
}

// The entries of `from` that can be nearest to some colour of the box lo .. lo + span on every
// axis, with their reach. No colour of the box is farther than `bound` from its best entry, so
// an entry whose nearest point is farther than that is never nearest there.
void Reachable(const std::vector<PaletteGrid::Entry>& from, int32_t r0, int32_t g0, int32_t b0,
               int32_t span, std::vector<PaletteGrid::Entry>& out) {
  int32_t bound = INT32_MAX;
  for (const PaletteGrid::Entry& p : from)
    bound = std::min(bound, FarSquare(p.r, r0, r0 + span) + FarSquare(p.g, g0, g0 + span) +
                                FarSquare(p.b, b0, b0 + span));
  out.clear();
  for (PaletteGrid::Entry p : from) {
    p.reach = NearSquare(p.r, r0, r0 + span) + NearSquare(p.g, g0, g0 + span) +
              NearSquare(p.b, b0, b0 + span);
    if (p.reach <= bound) out.push_back(p);
  }
}

}  // namespace

PaletteGrid::PaletteGrid(const std::vector<RGBQuad>& palette)
    : cells_(size_t{1} << (3 * kAxisBits), kUnfilled) {
  for (size_t i = 0; i < palette.size(); ++i)
    palette_.push_back(
        {palette[i].rgbRed, palette[i].rgbGreen, palette[i].rgbBlue, uint32_t(i), 0});
  grey_ramp_ = palette.size() == 256;
  for (size_t i = 0; i < palette_.size() && grey_ramp_; ++i)
    grey_ramp_ =
        palette_[i].r == int32_t(i) && palette_[i].g == int32_t(i) && palette_[i].b == int32_t(i);
}

void PaletteGrid::Fill(uint32_t cell) {
  constexpr int32_t kMask = (1 << kAxisBits) - 1;
  const int32_t r = int32_t(cell >> (2 * kAxisBits)), g = (int32_t(cell >> kAxisBits) & kMask),
                b = (int32_t(cell) & kMask);
  // The entries that can be nearest in the cell can be nearest in any box around it, so the
  // cell looks only at those of its block of 4 x 4 x 4 cells.
  constexpr int kBlockBits = 2;
  constexpr int kBlockAxis = kAxisBits - kBlockBits;
  constexpr int32_t kBlockSide = 1 << (kCellBits + kBlockBits);
  const size_t block = size_t(r >> kBlockBits) << (2 * kBlockAxis) |
                       size_t(g >> kBlockBits) << kBlockAxis | size_t(b >> kBlockBits);
  if (blocks_.empty()) blocks_.resize(size_t{1} << (3 * kBlockAxis));
  if (blocks_[block].empty()) {
    Reachable(palette_, (r >> kBlockBits) * kBlockSide, (g >> kBlockBits) * kBlockSide,
              (b >> kBlockBits) * kBlockSide, kBlockSide - 1, blocks_[block]);
  }
  Reachable(blocks_[block], r << kCellBits, g << kCellBits, b << kCellBits, (1 << kCellBits) - 1,
            scratch_);
  if (scratch_.size() == 1) {
    cells_[cell] = kOnly | scratch_[0].index;
    return;
  }
  // By reach, ties in palette order; an insertion sort, as the lists are short.
  for (size_t i = 1; i < scratch_.size(); ++i) {
    const Entry e = scratch_[i];
    size_t j = i;
    for (; j > 0 && scratch_[j - 1].reach > e.reach; --j) scratch_[j] = scratch_[j - 1];
    scratch_[j] = e;
  }
  // The padding sits 1000 away on every axis: farther than any real entry, and its distance
  // still fits the searches' keys.
  while (scratch_.size() % Group::kSize != 0) scratch_.push_back({1000, 1000, 1000, 0, INT32_MAX});
  cells_[cell] = uint32_t(groups_.size());
  for (size_t i = 0; i < scratch_.size(); i += Group::kSize) {
    Group group{};
    group.reach = scratch_[i].reach;
    for (int k = 0; k < Group::kSize; ++k) {
      const Entry& e = scratch_[i + size_t(k)];
      group.r[k] = int16_t(e.r);
      group.g[k] = int16_t(e.g);
      group.b[k] = int16_t(e.b);
      group.index[k] = uint8_t(e.index);
    }
    groups_.push_back(group);
  }
  Group end{};
  end.reach = INT32_MAX;
  groups_.push_back(end);
}

}  // namespace lorvessan
