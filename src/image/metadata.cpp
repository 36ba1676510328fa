/*
 * Works on raw metadata bytes: it reads facts out of EXIF and ICC blocks, edits an EXIF block in
 * place, builds a small new one, and matches JPEG quantisation tables against scaled standard
 * ones. ReadExifFacts is the one EXIF parser; DescribeMetadata and TakeExifResolution both go
 * through it. Damaged input yields empty or partial facts, not an error. The byte accessors check
 * nothing themselves, so each offset taken from a block has to be tested against its size before
 * it is read through.
 */
#include "image/metadata.h"

#include <algorithm>
#include <cstdlib>

namespace lorvessan {

namespace {

// Reads integers in the byte order the block declares; `big` has to be set from the II/MM mark
// before the first U16 or U32. Has compares n with the space left instead of computing pos + n, so
// a huge count cannot wrap round and pass.
struct Reader {
  std::span<const uint8_t> d;
  bool big = false;
  bool Has(size_t pos, size_t n) const { return pos <= d.size() && n <= d.size() - pos; }
  uint32_t U16(size_t p) const {
    return big ? uint32_t(d[p]) << 8 | d[p + 1] : uint32_t(d[p + 1]) << 8 | d[p];
  }
  uint32_t U32(size_t p) const {
    return big ? uint32_t(d[p]) << 24 | uint32_t(d[p + 1]) << 16 | uint32_t(d[p + 2]) << 8 |
                     d[p + 3]
               : uint32_t(d[p + 3]) << 24 | uint32_t(d[p + 2]) << 16 | uint32_t(d[p + 1]) << 8 |
                     d[p];
  }
};

// ICC data is big-endian throughout, so no order flag is needed; the caller makes sure four bytes
// exist at p.
uint32_t Big32(std::span<const uint8_t> d, size_t p) {
  return uint32_t(d[p]) << 24 | uint32_t(d[p + 1]) << 16 | uint32_t(d[p + 2]) << 8 | d[p + 3];
}

// Trailing NULs and spaces go first, so "Canon \0" gives "Canon"; the cut at the first remaining
// NUL then drops whatever follows an embedded terminator.
std::string Trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\0' || s.back() == ' ')) s.pop_back();
  size_t nul = s.find('\0');
  if (nul != std::string::npos) s.resize(nul);
  return s;
}

// libjpeg's standard tables (natural order) and its quality scaling.
constexpr uint16_t kLuminance[64] = {16,  11,  10,  16,  24, 40, 51,  61,  12,  12,  14,  19,  26,
                                     58,  60,  55,  14,  13, 16, 24,  40,  57,  69,  56,  14,  17,
                                     22,  29,  51,  87,  80, 62, 18,  22,  37,  56,  68,  109, 103,
                                     77,  24,  35,  55,  64, 81, 104, 113, 92,  49,  64,  78,  87,
                                     103, 121, 120, 101, 72, 92, 95,  98,  112, 100, 103, 99};
constexpr uint16_t kChrominance[64] = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
    99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// Quality must be at least 1, as it divides below 50. For a base of 16, quality 25 gives scale 200
// and 32, quality 75 gives scale 50 and 8, and quality 100 gives scale 0, which the clamp lifts to
// 1.
long Scaled(uint16_t base, int quality) {
  long scale = quality < 50 ? 5000 / quality : 200 - quality * 2;
  return std::clamp((base * scale + 50) / 100, 1L, 255L);
}

}  // namespace

ExifFacts ReadExifFacts(std::span<const uint8_t> exif) {
  ExifFacts facts;
  Reader r{exif};
  if (!r.Has(0, 8)) return facts;
  if (exif[0] == 'M' && exif[1] == 'M') {
    r.big = true;
  } else if (!(exif[0] == 'I' && exif[1] == 'I')) {
    return facts;
  }
  size_t ifd = r.U32(4);
  if (!r.Has(ifd, 2)) return facts;
  uint32_t count = r.U16(ifd);
  double x_resolution = 0, y_resolution = 0;
  int unit = 2;  // inches, when the unit is not given
  for (uint32_t i = 0; i < count; ++i) {
    size_t e = ifd + 2 + size_t{i} * 12;
    // A directory cut short ends the walk but keeps the facts already read.
    if (!r.Has(e, 12)) break;
    uint32_t tag = r.U16(e), type = r.U16(e + 2), n = r.U32(e + 4);
    if ((tag == 0x011A || tag == 0x011B) && n == 1 && (type == 5 || type == 3 || type == 4)) {
      double v = 0;
      if (type == 5) {  // a rational: numerator and denominator behind the offset
        size_t at = r.U32(e + 8);
        // A bad offset or zero denominator leaves this axis at 0, which the plausibility test
        // below rejects.
        if (!r.Has(at, 8) || r.U32(at + 4) == 0) continue;
        v = double(r.U32(at)) / r.U32(at + 4);
      } else {
        // A 16-bit value fills the first two bytes of the four-byte field in either byte order, so
        // it must not be read with U32.
        v = type == 3 ? r.U16(e + 8) : r.U32(e + 8);
      }
      (tag == 0x011A ? x_resolution : y_resolution) = v;
    } else if (tag == 0x0128 && type == 3 && n == 1) {
      unit = int(r.U16(e + 8));
    } else if (tag == 0x0112 && type == 3 && n >= 1) {
      uint32_t v = r.U16(e + 8);
      if (v >= 1 && v <= 8) facts.orientation = int(v);
    } else if ((tag == 0x010F || tag == 0x0110) && type == 2 && n > 0 && n < 4096) {
      // Text of up to four bytes sits in the entry itself; longer text lies at an offset from the
      // block's start.
      size_t at = n <= 4 ? e + 8 : r.U32(e + 8);
      if (!r.Has(at, n)) continue;
      std::string text = Trimmed(std::string(exif.begin() + long(at), exif.begin() + long(at + n)));
      (tag == 0x010F ? facts.make : facts.model) = text;
    }
  }
  // Unit 1 gives no absolute resolution, only the aspect ratio; below one pixel an inch or
  // past any real scanner's it is damage.
  const double per_inch = unit == 3 ? 2.54 : 1.0;
  auto plausible = [&](double v) { return v * per_inch >= 1 && v * per_inch < 1e6; };
  // Both axes must pass, so dpi_x and dpi_y are set together or not at all. With unit 3, 118 per
  // centimetre becomes 299.72 per inch.
  if ((unit == 2 || unit == 3) && plausible(x_resolution) && plausible(y_resolution)) {
    facts.dpi_x = x_resolution * per_inch;
    facts.dpi_y = y_resolution * per_inch;
    facts.metric = unit == 3;
  }
  return facts;
}

void TakeExifResolution(ImageMetadata& meta) {
  if (meta.HasResolution() || meta.exif.empty()) return;
  const ExifFacts facts = ReadExifFacts(meta.exif);
  if (facts.dpi_x <= 0 || facts.dpi_y <= 0) return;
  meta.dpi_x = facts.dpi_x;
  meta.dpi_y = facts.dpi_y;
  meta.metric = facts.metric;
}

namespace {

// Unlinks IFD1 by zeroing bytes in place. The block keeps its length, so offsets stored elsewhere
// in it stay valid, and so does the Reader's span over the vector.
void DropThumbnailOf(std::vector<uint8_t>& exif) {
  Reader r{exif};
  if (!r.Has(0, 8) || !((exif[0] == 'M' && exif[1] == 'M') || (exif[0] == 'I' && exif[1] == 'I')))
    return;
  r.big = exif[0] == 'M';
  const size_t ifd0 = r.U32(4);
  if (!r.Has(ifd0, 2)) return;
  // The link to the next directory follows the last entry: with IFD0 at 8 and two entries, it is
  // at 8 + 2 + 24 = 34.
  const size_t link = ifd0 + 2 + size_t{r.U16(ifd0)} * 12;
  if (!r.Has(link, 4)) return;
  const size_t ifd1 = r.U32(link);
  // The thumbnail's own bytes are wiped too, so that no reader that scans for a picture
  // finds the stale one.
  if (ifd1 != 0 && r.Has(ifd1, 2)) {
    const uint32_t count = r.U16(ifd1);
    size_t at = 0, length = 0;
    for (uint32_t i = 0; i < count && r.Has(ifd1 + 2 + size_t{i} * 12, 12); ++i) {
      const size_t e = ifd1 + 2 + size_t{i} * 12;
      if (r.U16(e) == 0x0201) at = r.U32(e + 8);
      if (r.U16(e) == 0x0202) length = r.U32(e + 8);
    }
    // Without a length entry, or with a range outside the block, nothing is wiped, but the link
    // below is still cleared.
    if (length > 0 && r.Has(at, length))
      std::fill(exif.begin() + long(at), exif.begin() + long(at + length), uint8_t{0});
  }
  std::fill(exif.begin() + long(link), exif.begin() + long(link + 4), uint8_t{0});
}

}  // namespace

void DropExifThumbnail(ImageMetadata& meta) {
  DropThumbnailOf(meta.exif);
  for (std::vector<uint8_t>& more : meta.more_exif) DropThumbnailOf(more);
}

std::vector<uint8_t> MakeCameraExif(const std::string& make, const std::string& model) {
  std::vector<std::pair<uint16_t, const std::string*>> names;
  // TIFF wants entries in ascending tag order, so the make goes before the model.
  if (!make.empty()) names.emplace_back(uint16_t{0x010F}, &make);
  if (!model.empty()) names.emplace_back(uint16_t{0x0110}, &model);
  if (names.empty()) return {};
  std::vector<uint8_t> b = {'I', 'I', 42, 0, 8, 0, 0, 0};
  auto u16 = [&](uint32_t v) { b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)}); };
  auto u32 = [&](uint32_t v) {
    b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
  };
  u16(uint32_t(names.size()));
  // Long texts start after the header, the entry count, the entries and the closing link: 8 + 2 +
  // 24 + 4 = 38 with both names.
  uint32_t text_at = uint32_t(8 + 2 + names.size() * 12 + 4);
  for (const auto& [tag, text] : names) {
    uint32_t count = uint32_t(text->size() + 1);
    u16(tag);
    u16(2);  // ASCII
    u32(count);
    if (count <= 4) {  // a value of four bytes or fewer sits in the entry itself
      uint8_t inline_text[4] = {0, 0, 0, 0};
      std::copy(text->begin(), text->end(), inline_text);
      b.insert(b.end(), inline_text, inline_text + 4);
    } else {
      u32(text_at);
      // The pad byte keeps the next offset even: "Sony" counts 5 with its NUL and takes 6.
      text_at += count + (count & 1);
    }
  }
  u32(0);
  // This pass must keep the order, skip rule and padding of the first one, or the offsets already
  // written would point at the wrong text.
  for (const auto& entry : names) {
    if (entry.second->size() + 1 <= 4) continue;
    b.insert(b.end(), entry.second->begin(), entry.second->end());
    b.push_back(0);
    if ((entry.second->size() + 1) & 1) b.push_back(0);
  }
  return b;
}

std::string IccProfileName(std::span<const uint8_t> icc) {
  // 128 bytes of header and the four-byte tag count must be there before the count is read.
  if (icc.size() < 132) return "";
  uint32_t tags = Big32(icc, 128);
  for (uint32_t i = 0; i < tags && 132 + size_t{i} * 12 + 12 <= icc.size(); ++i) {
    size_t e = 132 + size_t{i} * 12;
    if (Big32(icc, e) != 0x64657363) continue;  // 'desc'
    size_t at = Big32(icc, e + 4), len = Big32(icc, e + 8);
    // The first 'desc' tag decides; a damaged one gives an empty name. Twelve bytes cover the type
    // and count read below.
    if (at > icc.size() || len > icc.size() - at || len < 12) return "";
    std::span<const uint8_t> t = icc.subspan(at, len);
    uint32_t type = Big32(t, 0);
    if (type == 0x64657363) {  // 'desc': a count, then ASCII
      // The stated count is capped to the bytes the tag really has.
      size_t n = std::min<size_t>(Big32(t, 8), len - 12);
      return Trimmed(std::string(t.begin() + 12, t.begin() + long(12 + n)));
    }
    if (type == 0x6D6C7563 && len >= 28) {  // 'mluc': the first record, UTF-16BE
      // The record's length and offset are in bytes, the offset running from the tag's start.
      size_t n = Big32(t, 20), off = Big32(t, 24);
      if (off > len || n > len - off) return "";
      std::string out;
      // An odd last byte is ignored. Each unit is written as UTF-8: 0x00E9 becomes 0xC3 0xA9.
      for (size_t k = 0; k + 1 < n; k += 2) {
        uint32_t c = uint32_t(t[off + k]) << 8 | t[off + k + 1];
        if (c < 0x80) {
          out += char(c);
        } else if (c < 0x800) {
          out += char(0xC0 | c >> 6);
          out += char(0x80 | (c & 0x3F));
        } else {
          out += char(0xE0 | c >> 12);
          out += char(0x80 | ((c >> 6) & 0x3F));
          out += char(0x80 | (c & 0x3F));
        }
      }
      return Trimmed(out);
    }
    return "";
  }
  return "";
}

MetadataFacts DescribeMetadata(const ImageMetadata& meta) {
  MetadataFacts facts;
  ExifFacts exif = ReadExifFacts(meta.exif);
  // An absent orientation reads as 0 and must not replace the default of 1, the upright view.
  if (exif.orientation) facts.orientation = exif.orientation;
  facts.camera_make = exif.make;
  facts.camera_model = exif.model;
  facts.has_icc = !meta.icc.empty();
  facts.icc_profile = IccProfileName(meta.icc);
  return facts;
}

// Tries all 100 qualities and keeps the smallest sum of absolute differences, so a custom table
// still gets its nearest match. Each table given must hold 64 values.
uint8_t EstimateJpegQuality(const uint16_t* luminance, const uint16_t* chrominance) {
  if (!luminance) return 0;
  int best = 0;
  long best_error = -1;
  for (int q = 1; q <= 100; ++q) {
    long error = 0;
    for (int i = 0; i < 64; ++i) {
      error += std::labs(Scaled(kLuminance[i], q) - luminance[i]);
      if (chrominance) error += std::labs(Scaled(kChrominance[i], q) - chrominance[i]);
    }
    // Ties go to the higher quality: near 100 several qualities give tables of ones.
    if (best_error < 0 || error <= best_error) {
      best_error = error;
      best = q;
    }
  }
  return uint8_t(best);
}

}  // namespace lorvessan
