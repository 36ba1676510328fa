#include "image/quantize.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "image/palette_grid.h"
#include "image/row_bands.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lorvessan {

namespace {

// The pixels of a row as blue, green, red bytes whatever the depth: a 24-bit row in place,
// an indexed one unpacked through its palette (black past the palette's end).
class PixelSource {
 public:
  explicit PixelSource(const Image& image) : image_(image) {
    if (image.GetBpp() == 24) return;
    unpacked_.resize(3 * size_t{image.GetWidth()});
    for (uint32_t i = 0; i < 256; ++i) colour_of_[i] = image.GetPaletteColor(i);
  }
  // Valid until the next call.
  const uint8_t* Row(uint32_t y) {
    if (unpacked_.empty()) return image_.GetBits(y);
    const uint8_t* indices = image_.GetBits(y);
    uint8_t* p = unpacked_.data();
    for (uint32_t x = 0; x < image_.GetWidth(); ++x, p += 3) {
      const RGBQuad c =
          colour_of_[image_.GetBpp() == 8 ? indices[x]
                                          : image_.GetPixelIndex(int32_t(x), int32_t(y))];
      p[0] = c.rgbBlue;
      p[1] = c.rgbGreen;
      p[2] = c.rgbRed;
    }
    return unpacked_.data();
  }

 private:
  const Image& image_;
  std::array<RGBQuad, 256> colour_of_{};
  std::vector<uint8_t> unpacked_;
};

uint32_t Key(RGBQuad c) { return uint32_t{c.rgbRed} << 16 | uint32_t{c.rgbGreen} << 8 | c.rgbBlue; }

// The image's distinct colours if there are at most limit of them, else empty.
std::vector<RGBQuad> DistinctColors(const Image& image, uint32_t limit) {
  std::unordered_map<uint32_t, RGBQuad> seen;
  PixelSource src(image);
  for (uint32_t y = 0; y < image.GetHeight(); ++y) {
    const uint8_t* p = src.Row(y);
    for (uint32_t x = 0; x < image.GetWidth(); ++x, p += 3) {
      const RGBQuad c{p[0], p[1], p[2], 0};
      if (seen.emplace(Key(c), c).second && seen.size() > limit) return {};
    }
  }
  std::vector<RGBQuad> colors;
  for (const auto& [key, c] : seen) colors.push_back(c);
  std::sort(colors.begin(), colors.end(), [](RGBQuad a, RGBQuad b) { return Key(a) < Key(b); });
  return colors;
}

// Wu's colour quantiser (Graphics Gems II): cumulative moments over a 33^3 histogram of 5-bit
// colours; boxes are split where the summed variance drops most.
class WuQuantizer {
 public:
  std::vector<RGBQuad> Run(const Image& image, uint32_t max_colors) {
    Histogram(image);
    Moments();
    std::vector<Box> boxes(max_colors);
    std::vector<double> variance(max_colors, 0.0);
    boxes[0] = Box{0, kSide - 1, 0, kSide - 1, 0, kSide - 1};
    uint32_t count = 1;
    uint32_t next = 0;
    for (uint32_t i = 1; i < max_colors; ++i) {
      if (Cut(boxes[next], boxes[i])) {
        variance[next] = boxes[next].Volume() > 1 ? Variance(boxes[next]) : 0.0;
        variance[i] = boxes[i].Volume() > 1 ? Variance(boxes[i]) : 0.0;
        count = i + 1;
      } else {
        variance[next] = 0.0;
        --i;
      }
      next = 0;
      double best = variance[0];
      for (uint32_t k = 1; k <= i; ++k) {
        if (variance[k] > best) {
          best = variance[k];
          next = k;
        }
      }
      if (best <= 0.0) break;
    }
    std::vector<RGBQuad> palette;
    for (uint32_t k = 0; k < count; ++k) {
      double w = Vol(boxes[k], wt_);
      if (w <= 0) continue;
      auto mean = [&](const std::vector<double>& m) {
        return uint8_t(std::clamp(Vol(boxes[k], m) / w + 0.5, 0.0, 255.0));
      };
      palette.push_back(MakeRgb(mean(mr_), mean(mg_), mean(mb_)));
    }
    return palette;
  }

 private:
  static constexpr int kSide = 33;
  enum Axis { kRed, kGreen, kBlue };
  struct Box {
    int r0, r1, g0, g1, b0, b1;  // exclusive lower, inclusive upper bounds
    int Volume() const { return (r1 - r0) * (g1 - g0) * (b1 - b0); }
  };

  static size_t Index(int r, int g, int b) {
    return (size_t(r) * kSide + size_t(g)) * kSide + size_t(b);
  }

  // Bands of rows count into histograms of their own, in integers, added up at the end: every
  // sum is a whole number far below 2^53, so the doubles are those a single pass would add up.
  void Histogram(const Image& image) {
    struct Counts {
      uint64_t w, r, g, b, squares;
    };
    const size_t n = size_t{kSide} * kSide * kSide;
    std::vector<Counts> total(n, Counts{});
    std::mutex mutex;
    ForEachRowBand(image.GetHeight(), image.GetWidth(), [&](uint32_t first, uint32_t end) {
      std::vector<Counts> counts(n, Counts{});
      PixelSource src(image);
      for (uint32_t y = first; y < end; ++y) {
        const uint8_t* p = src.Row(y);
        for (uint32_t x = 0; x < image.GetWidth(); ++x, p += 3) {
          const uint32_t b = p[0], g = p[1], r = p[2];
          Counts& c = counts[Index(int(r >> 3) + 1, int(g >> 3) + 1, int(b >> 3) + 1)];
          c.w += 1;
          c.r += r;
          c.g += g;
          c.b += b;
          c.squares += r * r + g * g + b * b;
        }
      }
      std::lock_guard<std::mutex> lock(mutex);
      for (size_t i = 0; i < n; ++i) {
        total[i].w += counts[i].w;
        total[i].r += counts[i].r;
        total[i].g += counts[i].g;
        total[i].b += counts[i].b;
        total[i].squares += counts[i].squares;
      }
    });
    wt_.resize(n);
    mr_.resize(n);
    mg_.resize(n);
    mb_.resize(n);
    m2_.resize(n);
    for (size_t i = 0; i < n; ++i) {
      wt_[i] = double(total[i].w);
      mr_[i] = double(total[i].r);
      mg_[i] = double(total[i].g);
      mb_[i] = double(total[i].b);
      m2_[i] = double(total[i].squares);
    }
  }

  // Turns the histogram into moments summed over the box from the origin to each cell.
  void Moments() {
    for (int r = 1; r < kSide; ++r) {
      std::array<double, kSide> aw{}, ar{}, ag{}, ab{}, a2{};
      for (int g = 1; g < kSide; ++g) {
        double lw = 0, lr = 0, lg = 0, lb = 0, l2 = 0;
        for (int b = 1; b < kSide; ++b) {
          size_t i = Index(r, g, b);
          lw += wt_[i];
          lr += mr_[i];
          lg += mg_[i];
          lb += mb_[i];
          l2 += m2_[i];
          aw[b] += lw;
          ar[b] += lr;
          ag[b] += lg;
          ab[b] += lb;
          a2[b] += l2;
          size_t prev = Index(r - 1, g, b);
          wt_[i] = wt_[prev] + aw[b];
          mr_[i] = mr_[prev] + ar[b];
          mg_[i] = mg_[prev] + ag[b];
          mb_[i] = mb_[prev] + ab[b];
          m2_[i] = m2_[prev] + a2[b];
        }
      }
    }
  }

  static double Vol(const Box& c, const std::vector<double>& m) {
    return m[Index(c.r1, c.g1, c.b1)] - m[Index(c.r1, c.g1, c.b0)] - m[Index(c.r1, c.g0, c.b1)] +
           m[Index(c.r1, c.g0, c.b0)] - m[Index(c.r0, c.g1, c.b1)] + m[Index(c.r0, c.g1, c.b0)] +
           m[Index(c.r0, c.g0, c.b1)] - m[Index(c.r0, c.g0, c.b0)];
  }

  // The part of Vol that does not depend on the cut position along the axis.
  static double Bottom(const Box& c, Axis axis, const std::vector<double>& m) {
    switch (axis) {
      case kRed:
        return -m[Index(c.r0, c.g1, c.b1)] + m[Index(c.r0, c.g1, c.b0)] +
               m[Index(c.r0, c.g0, c.b1)] - m[Index(c.r0, c.g0, c.b0)];
      case kGreen:
        return -m[Index(c.r1, c.g0, c.b1)] + m[Index(c.r1, c.g0, c.b0)] +
               m[Index(c.r0, c.g0, c.b1)] - m[Index(c.r0, c.g0, c.b0)];
      default:
        return -m[Index(c.r1, c.g1, c.b0)] + m[Index(c.r1, c.g0, c.b0)] +
               m[Index(c.r0, c.g1, c.b0)] - m[Index(c.r0, c.g0, c.b0)];
    }
  }

  static double Top(const Box& c, Axis axis, int pos, const std::vector<double>& m) {
    switch (axis) {
      case kRed:
        return m[Index(pos, c.g1, c.b1)] - m[Index(pos, c.g1, c.b0)] - m[Index(pos, c.g0, c.b1)] +
               m[Index(pos, c.g0, c.b0)];
      case kGreen:
        return m[Index(c.r1, pos, c.b1)] - m[Index(c.r1, pos, c.b0)] - m[Index(c.r0, pos, c.b1)] +
               m[Index(c.r0, pos, c.b0)];
      default:
        return m[Index(c.r1, c.g1, pos)] - m[Index(c.r1, c.g0, pos)] - m[Index(c.r0, c.g1, pos)] +
               m[Index(c.r0, c.g0, pos)];
    }
  }

  double Variance(const Box& c) const {
    double r = Vol(c, mr_), g = Vol(c, mg_), b = Vol(c, mb_);
    return Vol(c, m2_) - (r * r + g * g + b * b) / Vol(c, wt_);
  }

  double Maximize(const Box& c, Axis axis, int first, int last, int& cut, double wr, double wg,
                  double wb, double ww) const {
    double base_r = Bottom(c, axis, mr_), base_g = Bottom(c, axis, mg_);
    double base_b = Bottom(c, axis, mb_), base_w = Bottom(c, axis, wt_);
    double best = 0.0;
    cut = -1;
    for (int i = first; i < last; ++i) {
      double hr = base_r + Top(c, axis, i, mr_), hg = base_g + Top(c, axis, i, mg_);
      double hb = base_b + Top(c, axis, i, mb_), hw = base_w + Top(c, axis, i, wt_);
      if (hw <= 0) continue;
      double score = (hr * hr + hg * hg + hb * hb) / hw;
      hr = wr - hr;
      hg = wg - hg;
      hb = wb - hb;
      hw = ww - hw;
      if (hw <= 0) continue;
      score += (hr * hr + hg * hg + hb * hb) / hw;
      if (score > best) {
        best = score;
        cut = i;
      }
    }
    return best;
  }

  bool Cut(Box& a, Box& b) const {
    double wr = Vol(a, mr_), wg = Vol(a, mg_), wb = Vol(a, mb_), ww = Vol(a, wt_);
    int cr, cg, cb;
    double max_r = Maximize(a, kRed, a.r0 + 1, a.r1, cr, wr, wg, wb, ww);
    double max_g = Maximize(a, kGreen, a.g0 + 1, a.g1, cg, wr, wg, wb, ww);
    double max_b = Maximize(a, kBlue, a.b0 + 1, a.b1, cb, wr, wg, wb, ww);
    b = a;
    if (max_r >= max_g && max_r >= max_b) {
      if (cr < 0) return false;
      a.r1 = b.r0 = cr;
    } else if (max_g >= max_r && max_g >= max_b) {
      if (cg < 0) return false;
      a.g1 = b.g0 = cg;
    } else {
      if (cb < 0) return false;
      a.b1 = b.b0 = cb;
    }
    return true;
  }

  std::vector<double> wt_, mr_, mg_, mb_, m2_;
};

// Exact nearest-colour search. Ties go to the entry a search outwards from the colour's green
// level would meet first, in a palette stably sorted by green: upwards from the first entry of
// at least that green, then downwards from the one below it. Stored reductions were made that
// way, so the grid's candidates are ranked by that order.
class NearestColor {
 public:
  // The table of recent colours grows with the picture, up to 64K slots (256 KiB).
  NearestColor(const std::vector<RGBQuad>& palette, uint64_t pixels)
      : by_green_(ByGreen(palette)),
        grid_(Permuted(palette, by_green_)),
        slot_bits_(std::clamp(int(std::bit_width(pixels)) - 1, 8, 16)),
        recent_(EmptyRecent()) {}

  uint8_t Find(int r, int g, int b) {
    // Neighbouring pixels ask for the same colours again and again: the answers of recent
    // colours are kept in a small table, each slot holding a colour and its entry.
    const uint32_t colour = uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
    const uint32_t slot = SlotOf(colour);
    const uint32_t seen = recent_[slot];
    if (seen >> 8 == colour) return uint8_t(seen);
    const uint8_t index = Search(r, g, b);
    recent_[slot] = colour << 8 | index;
    return index;
  }

 private:
  uint32_t SlotOf(uint32_t colour) const { return (colour * 2654435761u) >> (32 - slot_bits_); }
  // Every slot starts out holding black, but black's own slot a colour that belongs elsewhere,
  // so that no colour is found where it was never put.
  std::vector<uint32_t> EmptyRecent() const {
    std::vector<uint32_t> recent(size_t{1} << slot_bits_, 0);
    uint32_t stranger = 1;
    while (SlotOf(stranger) == SlotOf(0)) ++stranger;
    recent[SlotOf(0)] = stranger << 8;
    return recent;
  }

  uint8_t Search(int r, int g, int b) {
    // The grid holds the palette in green order, so its indices are the ranks.
    const PaletteGrid::Cell cell = grid_.CellOf(uint8_t(r), uint8_t(g), uint8_t(b));
    if (cell.only >= 0) return by_green_[size_t(cell.only)];
    // Distance and search order in one key: the least key is the entry to take.
    const int32_t below = 2 * int32_t(by_green_.size()) - 1;
    int32_t best = INT32_MAX;
    for (const PaletteGrid::Group* group = cell.groups; group->reach <= (best >> 9); ++group)
      best = std::min(best, LeastKey(*group, r, g, b, below));
    const int32_t order = best & 0x1FF;
    return by_green_[size_t(order < int32_t(by_green_.size()) ? order : below - order)];
  }

  // The least key of a group's four entries: squared distance, then search order.
  static int32_t LeastKey(const PaletteGrid::Group& group, int r, int g, int b, int32_t below) {
#if defined(__SSE2__)
    // The four at once: differences in 16 bits, squares summed by madd into 32.
    const __m128i zero = _mm_setzero_si128();
    auto load = [](const int16_t* v) {
      return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(v));
    };
    const __m128i dr = _mm_sub_epi16(load(group.r), _mm_set1_epi16(int16_t(r)));
    const __m128i dg = _mm_sub_epi16(load(group.g), _mm_set1_epi16(int16_t(g)));
    const __m128i db = _mm_sub_epi16(load(group.b), _mm_set1_epi16(int16_t(b)));
    const __m128i rg = _mm_unpacklo_epi16(dr, dg), b0 = _mm_unpacklo_epi16(db, zero);
    const __m128i distance = _mm_add_epi32(_mm_madd_epi16(rg, rg), _mm_madd_epi16(b0, b0));
    int32_t packed_ranks;
    std::memcpy(&packed_ranks, group.index, sizeof packed_ranks);
    const __m128i rank =
        _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(packed_ranks), zero), zero);
    const __m128i lower = _mm_unpacklo_epi16(_mm_cmpgt_epi16(zero, dg), _mm_cmpgt_epi16(zero, dg));
    const __m128i order =
        _mm_or_si128(_mm_and_si128(lower, _mm_sub_epi32(_mm_set1_epi32(below), rank)),
                     _mm_andnot_si128(lower, rank));
    __m128i key = _mm_or_si128(_mm_slli_epi32(distance, 9), order);
    auto least = [](__m128i a, __m128i c) {
      const __m128i greater = _mm_cmpgt_epi32(a, c);
      return _mm_or_si128(_mm_and_si128(greater, c), _mm_andnot_si128(greater, a));
    };
    key = least(key, _mm_shuffle_epi32(key, _MM_SHUFFLE(1, 0, 3, 2)));
    key = least(key, _mm_shuffle_epi32(key, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtsi128_si32(key);
#else
    int32_t best = INT32_MAX;
    for (int k = 0; k < PaletteGrid::Group::kSize; ++k) {
      const int32_t dr = group.r[k] - r, dg = group.g[k] - g, db = group.b[k] - b;
      const int32_t rank = group.index[k];
      const int32_t order = group.g[k] >= g ? rank : below - rank;
      best = std::min(best, (dr * dr + dg * dg + db * db) << 9 | order);
    }
    return best;
#endif
  }

  static std::vector<uint8_t> ByGreen(const std::vector<RGBQuad>& palette) {
    std::vector<uint8_t> order(palette.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = uint8_t(i);
    std::stable_sort(order.begin(), order.end(), [&](uint8_t a, uint8_t b) {
      return palette[a].rgbGreen < palette[b].rgbGreen;
    });
    return order;
  }
  static std::vector<RGBQuad> Permuted(const std::vector<RGBQuad>& palette,
                                       const std::vector<uint8_t>& order) {
    std::vector<RGBQuad> out;
    for (uint8_t i : order) out.push_back(palette[i]);
    return out;
  }

  std::vector<uint8_t> by_green_;  // palette indices, stably sorted by green
  PaletteGrid grid_;
  int slot_bits_;
  std::vector<uint32_t> recent_;  // colour << 8 | entry
};

}  // namespace

std::vector<RGBQuad> ChoosePalette(const Image& image, uint32_t max_colors) {
  if (!image.IsValid()) return {};
  max_colors = std::clamp<uint32_t>(max_colors, 1, 256);
  std::vector<RGBQuad> own = DistinctColors(image, max_colors);
  if (!own.empty()) return own;
  return WuQuantizer().Run(image, max_colors);
}

std::vector<uint8_t> MapToPalette(const Image& image, const std::vector<RGBQuad>& palette,
                                  bool error_diffusion) {
  const uint32_t w = image.GetWidth(), h = image.GetHeight();
  std::vector<uint8_t> out(size_t{w} * h);
  NearestColor nearest(palette, uint64_t{w} * h);
  PixelSource src(image);
  // Errors in sixteenths carried to each pixel of the current row from the row above, and
  // gathered for the next row; three channels per pixel.
  std::vector<int> cur(3 * size_t{w}, 0), next(3 * size_t{w}, 0);
  // Screen order, top row first, serpentine so the error does not drift to one side.
  for (uint32_t n = 0; n < h; ++n) {
    const uint32_t y = h - 1 - n;
    const bool forward = (n & 1) == 0;
    const uint8_t* row = src.Row(y);
    uint8_t* indices = out.data() + size_t{y} * w;
    if (!error_diffusion) {
      for (uint32_t x = 0; x < w; ++x)
        indices[x] = nearest.Find(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
      continue;
    }
    // What a pixel passes on is kept in locals, not in memory the next pixel would wait on:
    // 7/16 to the next pixel, and to the row below 3/16 behind, 5/16 under and 1/16 ahead. A
    // pixel's entry for the row below is complete once the pixel after it is done, so the
    // errors of the last two pixels are kept till then and each entry is written once.
    int ahead[3] = {0, 0, 0}, last[3] = {0, 0, 0}, before_last[3] = {0, 0, 0};
    const ptrdiff_t step = forward ? 3 : -3;
    size_t e = forward ? 0 : 3 * (size_t{w} - 1);
    for (uint32_t k = 0; k < w; ++k, e += size_t(step)) {
      const int want[3] = {std::clamp(row[e + 2] + (cur[e] + ahead[0]) / 16, 0, 255),
                           std::clamp(row[e + 1] + (cur[e + 1] + ahead[1]) / 16, 0, 255),
                           std::clamp(row[e] + (cur[e + 2] + ahead[2]) / 16, 0, 255)};
      const uint8_t index = nearest.Find(want[0], want[1], want[2]);
      indices[e / 3] = index;
      const RGBQuad& got = palette[index];
      const int err[3] = {want[0] - got.rgbRed, want[1] - got.rgbGreen, want[2] - got.rgbBlue};
      for (int ch = 0; ch < 3; ++ch) {
        ahead[ch] = err[ch] * 7;
        if (k > 0)
          next[e - size_t(step) + size_t(ch)] = before_last[ch] + last[ch] * 5 + err[ch] * 3;
        before_last[ch] = last[ch];
        last[ch] = err[ch];
      }
    }
    e -= size_t(step);
    for (int ch = 0; ch < 3; ++ch) next[e + size_t(ch)] = before_last[ch] + last[ch] * 5;
    std::swap(cur, next);
  }
  return out;
}

bool Image::DecreaseBpp(uint32_t bpp, bool error_diffusion, const RGBQuad* palette,
                        uint32_t clrimportant) {
  if (!IsValid()) {
    SetLastError("The image is empty");
    return false;
  }
  if (bpp != 1 && bpp != 4 && bpp != 8) {
    SetLastError("Unsupported bit depth " + std::to_string(bpp));
    return false;
  }
  if (bpp == bpp_ && palette == nullptr) return true;
  if (bpp > bpp_) {
    SetLastError("Cannot decrease " + std::to_string(bpp_) + " bits per pixel to " +
                 std::to_string(bpp));
    return false;
  }
  uint32_t entries = 1u << bpp;
  std::vector<RGBQuad> colors;
  if (palette != nullptr) {
    colors.assign(palette, palette + entries);
  } else {
    uint32_t wanted = clrimportant != 0 ? std::min(clrimportant, entries) : entries;
    colors = ChoosePalette(*this, wanted);
  }
  for (RGBQuad& c : colors) c.rgbReserved = 0;
  std::vector<uint8_t> indices = MapToPalette(*this, colors, error_diffusion);

  Image reduced;
  if (!reduced.Create(width_, height_, bpp, type_)) {
    SetLastError(reduced.GetLastError());
    return false;
  }
  reduced.SetPalette(colors);
  ForEachRowBand(height_, width_, [&](uint32_t first, uint32_t end) {
    for (uint32_t y = first; y < end; ++y) {
      const uint8_t* from = indices.data() + size_t{y} * width_;
      if (bpp == 8) {
        std::copy_n(from, width_, reduced.GetBits(y));
        continue;
      }
      for (uint32_t x = 0; x < width_; ++x) reduced.SetPixelIndex(int32_t(x), int32_t(y), from[x]);
    }
  });
  reduced.alpha_ = std::move(alpha_);
  reduced.metadata_ = std::move(metadata_);
  reduced.jpeg_quality_ = jpeg_quality_;
  *this = std::move(reduced);
  return true;
}

}  // namespace lorvessan
