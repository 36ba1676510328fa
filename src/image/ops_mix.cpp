// Combining a second image into the first, channel by channel.
#include <algorithm>

#include "image/ops.h"

namespace lorvessan {

namespace {

template <MixOp op>
inline uint8_t Combine(uint8_t d, uint8_t s, uint8_t a) {
  if constexpr (op == MixOp::kAdd) return uint8_t(std::min(255, d + s));
  if constexpr (op == MixOp::kAnd) return uint8_t(d & s);
  if constexpr (op == MixOp::kXor) return uint8_t(d ^ s);
  if constexpr (op == MixOp::kOr) return uint8_t(d | s);
  if constexpr (op == MixOp::kSub) return uint8_t(std::max(0, d - s));
  if constexpr (op == MixOp::kScreen) {
    // The ends are exact; between them the weights sum to 255 over 256, as stored marks
    // were made.
    if (a == 0) return d;
    if (a == 255) return s;
    return uint8_t((d * (255 - a) + s * a) >> 8);
  }
  return d;
}

// One overlapping stretch of a row; alpha is nullptr when the inserted image has none.
template <MixOp op>
void MixRun24(uint8_t* d, const uint8_t* s, const uint8_t* alpha, size_t pixels) {
  for (size_t i = 0; i < pixels; ++i, d += 3, s += 3) {
    const uint8_t a = alpha ? alpha[i] : 255;
    d[0] = Combine<op>(d[0], s[0], a);
    d[1] = Combine<op>(d[1], s[1], a);
    d[2] = Combine<op>(d[2], s[2], a);
  }
}

template <MixOp op>
RGBQuad MixColour(RGBQuad d, RGBQuad s, uint8_t a) {
  return RGBQuad{Combine<op>(d.rgbBlue, s.rgbBlue, a), Combine<op>(d.rgbGreen, s.rgbGreen, a),
                 Combine<op>(d.rgbRed, s.rgbRed, a), 0};
}

template <MixOp op>
void MixRows(Image& dst, const Image& src, int32_t dx, int32_t dy, int64_t c0, int64_t c1,
             int64_t r0, int64_t r1, const uint8_t* alpha_base) {
  const bool fast = dst.GetBpp() == 24 && src.GetBpp() == 24;
  // Neighbouring pixels mostly repeat a colour; remembering the last palette lookup saves
  // searching the palette again for each of them.
  RGBQuad last_colour{};
  int last_index = -1;
  for (int64_t r = r0; r < r1; ++r) {
    const int32_t sr = int32_t(r + dy);
    const uint8_t* alpha_row = alpha_base ? alpha_base + size_t(sr) * src.GetWidth() : nullptr;
    if (fast) {
      MixRun24<op>(dst.GetBits(uint32_t(r)) + size_t(c0) * 3,
                   src.GetBits(uint32_t(sr)) + size_t(c0 + dx) * 3,
                   alpha_row ? alpha_row + (c0 + dx) : nullptr, size_t(c1 - c0));
      continue;
    }
    for (int64_t c = c0; c < c1; ++c) {
      const int32_t x = int32_t(c), y = int32_t(r);
      const RGBQuad dc = dst.GetPixelColor(x, y, false);
      const RGBQuad out = MixColour<op>(dc, src.GetPixelColor(int32_t(c + dx), sr, false),
                                        alpha_row ? alpha_row[c + dx] : 255);
      if (out == dc) continue;
      if (!dst.IsIndexed()) {
        dst.SetPixelColor(x, y, out, false);
        continue;
      }
      if (last_index < 0 || !(out == last_colour)) {
        last_colour = out;
        last_index = dst.GetNearestIndex(out);
      }
      dst.SetPixelIndex(x, y, uint8_t(last_index));
    }
  }
}

bool KnownOp(MixOp op) {
  switch (op) {
    case MixOp::kAdd:
    case MixOp::kAnd:
    case MixOp::kXor:
    case MixOp::kOr:
    case MixOp::kSub:
    case MixOp::kScreen:
      return true;
  }
  return false;
}

}  // namespace

bool Mix(Image& dst, const Image& src, MixOp op, int32_t dx, int32_t dy) {
  if (!dst.IsValid() || !src.IsValid() || !KnownOp(op)) return false;
  // The overlap in dst's columns and rows: c + dx and r + dy must fall inside src.
  const int64_t c0 = std::max<int64_t>(0, -int64_t{dx});
  const int64_t c1 = std::min<int64_t>(dst.GetWidth(), int64_t{src.GetWidth()} - dx);
  const int64_t r0 = std::max<int64_t>(0, -int64_t{dy});
  const int64_t r1 = std::min<int64_t>(dst.GetHeight(), int64_t{src.GetHeight()} - dy);
  if (c0 >= c1 || r0 >= r1) return true;
  // The alpha layer is only read; the image offers its pointer without const.
  const uint8_t* alpha_base =
      src.AlphaIsValid() ? const_cast<Image&>(src).AlphaGetPointer() : nullptr;
  switch (op) {
    case MixOp::kAdd:
      MixRows<MixOp::kAdd>(dst, src, dx, dy, c0, c1, r0, r1, alpha_base);
      break;
    case MixOp::kAnd:
      MixRows<MixOp::kAnd>(dst, src, dx, dy, c0, c1, r0, r1, alpha_base);
      break;
    case MixOp::kXor:
      MixRows<MixOp::kXor>(dst, src, dx, dy, c0, c1, r0, r1, alpha_base);
      break;
    case MixOp::kOr:
      MixRows<MixOp::kOr>(dst, src, dx, dy, c0, c1, r0, r1, alpha_base);
      break;
    case MixOp::kSub:
      MixRows<MixOp::kSub>(dst, src, dx, dy, c0, c1, r0, r1, alpha_base);
      break;
    case MixOp::kScreen:
      MixRows<MixOp::kScreen>(dst, src, dx, dy, c0, c1, r0, r1, alpha_base);
      break;
  }
  return true;
}

}  // namespace lorvessan
