#include "image/codecs/png_direct.h"

#include <emmintrin.h>
#include <libdeflate.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/memory.h"
#include "image/byte_reader.h"

namespace lorvessan::png_direct {

namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr uint32_t kLargestChunk = 0x7FFFFFFF;  // PNG's bound; libpng refuses anything longer

struct Chunk {
  size_t at = 0;  // the length field
  uint32_t length = 0;
  char type[4] = {};
  std::span<const uint8_t> data;
  uint32_t crc = 0;

  bool Is(const char (&name)[5]) const { return std::memcmp(type, name, 4) == 0; }
  size_t End() const { return at + 12 + length; }
};

// The next whole chunk; false when the file ends inside it or its length is not a PNG length.
bool NextChunk(ByteReader& r, Chunk& c) {
  c.at = r.Pos();
  return r.U32BE(c.length) && c.length <= kLargestChunk && r.Read(c.type, 4) &&
         r.Take(c.length, c.data) && r.U32BE(c.crc);
}

bool CrcMatches(std::span<const uint8_t> file, const Chunk& c) {
  return libdeflate_crc32(0, file.data() + c.at + 4, size_t{c.length} + 4) == c.crc;
}

// libpng refuses an IDAT chunk longer than the picture could take even stored without
// compression (deflate's stored blocks cost 5 bytes each, zlib 6), so such a file is its to judge.
uint64_t LongestIdat(const Layout& l) {
  uint64_t row = l.StoredRowBytes();
  uint64_t limit = uint64_t{l.height} * row;
  uint64_t block = row > 32566 ? 32566 : row;
  limit += 6 + 5 * (limit / block + 1);
  return limit < kLargestChunk ? limit : kLargestChunk;
}

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
struct DecompressorDeleter {
  void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// zlib (so libpng) refuses a distance beyond the window its header declares; libdeflate only one
// beyond the start of the data. They agree when the window is the largest or holds the picture.
bool WindowAllowsEveryDistance(std::span<const uint8_t> stream, size_t picture_bytes) {
  if (stream.empty()) return false;
  const unsigned window_log = stream[0] >> 4;
  if (window_log > 7) return false;
  return window_log == 7 || picture_bytes <= size_t{1} << (window_log + 8);
}

uint8_t Paeth(int a, int b, int c) {
  const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
  const int b_or_c = pb <= pc ? b : c;
  return uint8_t(pa <= pb && pa <= pc ? a : b_or_c);
}

// The filters that predict from the byte on the left (a), above (b) and above left (c); left of
// the first pixel all are zero.
template <size_t kBpp, class Predict>
void UndoFromLeft(const uint8_t* raw, const uint8_t* prev, uint8_t* out, size_t n,
                  Predict predict) {
  for (size_t i = 0; i < kBpp; ++i) out[i] = uint8_t(raw[i] + predict(0, prev[i], 0));
  for (size_t i = kBpp; i < n; ++i)
    out[i] = uint8_t(raw[i] + predict(out[i - kBpp], prev[i], prev[i - kBpp]));
}

// The same for three or four bytes a pixel, a pixel a step in 16-bit lanes: the channels go
// together, and from one pixel to the next is a few vector operations (a dozen for Paeth), where
// the byte loop waits on every byte in turn; twice as fast. Pixels are read and written as four
// bytes (the rows have room for the last one's fourth); with three a pixel the fourth byte
// written is the next pixel's, which overwrites it.
template <size_t kBpp, class Predict>
void UndoFromLeftSse2(const uint8_t* raw, const uint8_t* prev, uint8_t* out, size_t n,
                      Predict predict) {
  const __m128i zero = _mm_setzero_si128();
  __m128i a = zero, c = zero;
  for (size_t x = 0; x < n; x += kBpp) {
    uint32_t above, filtered;
    std::memcpy(&above, prev + x, 4);
    std::memcpy(&filtered, raw + x, 4);
    const __m128i b = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(above)), zero);
    const __m128i d = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(filtered)), zero);
    a = _mm_add_epi8(d, predict(a, b, c));  // bytewise: the high byte of each lane stays zero
    c = b;
    const uint32_t pixel = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(a, zero)));
    std::memcpy(out + x, &pixel, 4);
  }
}

[[gnu::always_inline]] inline __m128i PaethSse2(__m128i a, __m128i b, __m128i c) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i bc = _mm_sub_epi16(b, c), ac = _mm_sub_epi16(a, c);
  const __m128i abc = _mm_add_epi16(ac, bc);
  const __m128i pa = _mm_max_epi16(bc, _mm_sub_epi16(zero, bc));
  const __m128i pb = _mm_max_epi16(ac, _mm_sub_epi16(zero, ac));
  const __m128i pc = _mm_max_epi16(abc, _mm_sub_epi16(zero, abc));
  const __m128i pick_a = _mm_cmpeq_epi16(pa, _mm_min_epi16(pa, _mm_min_epi16(pb, pc)));
  const __m128i pick_b = _mm_cmpeq_epi16(pb, _mm_min_epi16(pb, pc));
  const __m128i b_or_c = _mm_or_si128(_mm_and_si128(pick_b, b), _mm_andnot_si128(pick_b, c));
  return _mm_or_si128(_mm_and_si128(pick_a, a), _mm_andnot_si128(pick_a, b_or_c));
}

// Undoes one row's filter from raw into out; prev is the row above, already undone (zeros
// above the first). n is a whole number of pixels; the three rows have four bytes to spare.
template <size_t kBpp>
bool Unfilter(uint8_t filter, const uint8_t* raw, const uint8_t* prev, uint8_t* out, size_t n) {
  constexpr bool kVector = kBpp >= 3;
  switch (filter) {
    case 0:
      std::memcpy(out, raw, n);
      return true;
    case 1:
      if constexpr (kVector)
        UndoFromLeftSse2<kBpp>(raw, prev, out, n, [](__m128i a, __m128i, __m128i) { return a; });
      else
        UndoFromLeft<kBpp>(raw, prev, out, n, [](int a, int, int) { return a; });
      return true;
    case 2:
      for (size_t i = 0; i < n; ++i) out[i] = uint8_t(raw[i] + prev[i]);
      return true;
    case 3:
      if constexpr (kVector)
        UndoFromLeftSse2<kBpp>(raw, prev, out, n, [](__m128i a, __m128i b, __m128i) {
          return _mm_srli_epi16(_mm_add_epi16(a, b), 1);
        });
      else
        UndoFromLeft<kBpp>(raw, prev, out, n, [](int a, int b, int) { return (a + b) >> 1; });
      return true;
    case 4:
      if constexpr (kVector)
        UndoFromLeftSse2<kBpp>(raw, prev, out, n,
                               [](__m128i a, __m128i b, __m128i c) { return PaethSse2(a, b, c); });
      else
        UndoFromLeft<kBpp>(raw, prev, out, n, [](int a, int b, int c) { return Paeth(a, b, c); });
      return true;
    default:
      return false;  // libpng's to refuse
  }
}

// One unfiltered row into the image's layout: 24-bit pixels blue first, alpha apart.
template <size_t kChannels>
void StoreRow(const uint8_t* src, uint32_t width, uint8_t* dst, uint8_t* alpha) {
  if constexpr (kChannels == 1) {
    std::memcpy(dst, src, width);
  } else if constexpr (kChannels == 2) {
    for (uint32_t x = 0; x < width; ++x) {
      dst[x] = src[2 * x];
      alpha[x] = src[2 * x + 1];
    }
  } else {
    // A pixel as one word, its bytes reversed: red, green, blue and the next byte come out as
    // blue, green, red and zero. The word's last byte lands on the next pixel, written after it;
    // the last pixel of the row goes byte by byte, as the image row may end there.
    uint32_t x = 0;
    for (; x + 1 < width; ++x, src += kChannels, dst += 3) {
      uint32_t v;
      std::memcpy(&v, src, 4);
      v = __builtin_bswap32(v) >> 8;
      std::memcpy(dst, &v, 4);
      if constexpr (kChannels == 4) alpha[x] = src[3];
    }
    dst[0] = src[2];
    dst[1] = src[1];
    dst[2] = src[0];
    if constexpr (kChannels == 4) alpha[x] = src[3];
  }
}

// The stored rows (filter byte first, the buffer four bytes longer than they) into the image.
// Each row is undone into a small line of its own and copied from there while in the cache;
// undoing in place would have each pixel's load wait on the store of the last. The stored rows
// done with go back to the system as the image fills, so the two together peak at about one.
template <size_t kChannels>
bool UnfilterInto(uint8_t* stored, const Layout& l, Image& out) {
  constexpr size_t kReleaseStep = size_t{4} << 20;
  const size_t row_bytes = size_t{l.width} * kChannels;
  const size_t line = row_bytes + 4;
  std::vector<uint8_t> lines(3 * line, 0);
  const uint8_t* prev = lines.data();  // zeros
  size_t released = 0;
  for (uint32_t y = 0; y < l.height; ++y) {
    const uint8_t* raw = stored + size_t{y} * (row_bytes + 1);
    uint8_t* cur = lines.data() + (1 + y % 2) * line;
    if (!Unfilter<kChannels>(raw[0], raw + 1, prev, cur, row_bytes)) return false;
    const uint32_t r = l.height - 1 - y;  // rows are stored bottom-up
    uint8_t* alpha = kChannels % 2 == 0 ? out.AlphaGetPointer(0, int32_t(r)) : nullptr;
    StoreRow<kChannels>(cur, l.width, out.GetBits(r), alpha);
    prev = cur;
    const size_t done = size_t{y} * (row_bytes + 1);  // the rows above this one
    if (done - released >= kReleaseStep) {
      ReleasePages(stored + released, done - released);
      released = done;
    }
  }
  return true;
}

}  // namespace

std::optional<Layout> FindLayout(std::span<const uint8_t> file) {
  ByteReader r(file);
  uint8_t signature[8];
  if (!r.Read(signature, 8) || std::memcmp(signature, kSignature, 8) != 0) return std::nullopt;
  Chunk c;
  if (!NextChunk(r, c) || !c.Is("IHDR") || c.length != 13 || !CrcMatches(file, c))
    return std::nullopt;
  ByteReader ihdr(c.data);
  Layout l;
  uint8_t depth = 0, color_type = 0, compression = 0, filter = 0, interlace = 0;
  ihdr.U32BE(l.width);
  ihdr.U32BE(l.height);
  ihdr.U8(depth);
  ihdr.U8(color_type);
  ihdr.U8(compression);
  ihdr.U8(filter);
  ihdr.U8(interlace);
  if (l.width == 0 || l.height == 0 || l.width > kLargestChunk || l.height > kLargestChunk ||
      depth != 8 || compression != 0 || filter != 0 || interlace != 0)
    return std::nullopt;
  if (color_type != 0 && color_type != 2 && color_type != 4 && color_type != 6) return std::nullopt;
  l.color_type = color_type;

  // Up to the image data: any chunk may come, except transparency.
  for (;;) {
    if (!NextChunk(r, c) || c.Is("tRNS") || c.Is("IEND")) return std::nullopt;
    if (c.Is("IDAT")) break;
  }
  l.run_begin = c.at;
  const uint64_t longest = LongestIdat(l);
  do {
    if (c.length > longest || !CrcMatches(file, c)) return std::nullopt;
    l.compressed += c.length;
    ++l.idat_chunks;
    l.run_end = c.End();
  } while (NextChunk(r, c) && c.Is("IDAT"));

  // After it, a second run of image data or a transparency chunk is libpng's to judge. The
  // walk ends where libpng's reading ends: at IEND, or at a chunk the file does not hold whole.
  if (!r.Seek(l.run_end)) return std::nullopt;
  while (NextChunk(r, c) && !c.Is("IEND"))
    if (c.Is("IDAT") || c.Is("tRNS")) return std::nullopt;
  return l;
}

bool ReadPicture(std::span<const uint8_t> file, const Layout& l, Image& out) {
  out.Destroy();
  size_t picture_bytes = 0;
  if (__builtin_mul_overflow(l.StoredRowBytes(), size_t{l.height}, &picture_bytes)) return false;
  // Deflate gives at most 1032 bytes for one: image data that cannot fill the picture takes no
  // memory here (libpng's path refuses it on the same count).
  if (picture_bytes > uint64_t{l.compressed} * 1032 + (uint64_t{1} << 16)) return false;
  std::vector<uint8_t> joined;
  std::span<const uint8_t> stream = file.subspan(l.run_begin + 8, l.compressed);
  if (l.idat_chunks > 1) {
    joined.reserve(l.compressed);
    ByteReader r(file.subspan(l.run_begin, l.run_end - l.run_begin));
    Chunk c;
    while (NextChunk(r, c)) joined.insert(joined.end(), c.data.begin(), c.data.end());
    stream = joined;
  }
  if (!WindowAllowsEveryDistance(stream, picture_bytes)) return false;

  // Not zeroed, and advised before the first touch: the inflate writes every byte once. Four
  // bytes to spare, as the last pixel is read as four.
  std::unique_ptr<uint8_t, FreeDeleter> stored(
      static_cast<uint8_t*>(std::malloc(picture_bytes + 4)));
  std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> inflater(
      libdeflate_alloc_decompressor());
  if (!stored || !inflater) return false;
  AdviseHugePages(stored.get(), picture_bytes);
  std::memset(stored.get() + picture_bytes, 0, 4);
  size_t in_bytes = 0, out_bytes = 0;
  // Bytes after the zlib stream are libpng's to judge (it warns of extra compressed data).
  // NOTE: libdeflate also reads the codes deflate reserves (lengths 286 and 287, distances 30
  // and 31, and block headers counting them) where zlib refuses them. No encoder writes them and
  // the adler32 must still match what libdeflate made of them, so only a file made for it reads
  // here while libpng's path refuses it.
  if (libdeflate_zlib_decompress_ex(inflater.get(), stream.data(), stream.size(), stored.get(),
                                    picture_bytes, &in_bytes, &out_bytes) != LIBDEFLATE_SUCCESS ||
      in_bytes != stream.size() || out_bytes != picture_bytes)
    return false;
  inflater.reset();
  joined = std::vector<uint8_t>();  // {} would keep the capacity

  const uint32_t channels = l.Channels();
  if (!out.Create(l.width, l.height, channels <= 2 ? 8 : 24, kFormatPng)) return false;
  if (channels % 2 == 0 && !out.AlphaCreate()) return false;
  bool ok = channels == 1   ? UnfilterInto<1>(stored.get(), l, out)
            : channels == 2 ? UnfilterInto<2>(stored.get(), l, out)
            : channels == 3 ? UnfilterInto<3>(stored.get(), l, out)
                            : UnfilterInto<4>(stored.get(), l, out);
  if (!ok) out.Destroy();
  return ok;
}

std::vector<uint8_t> OnePixelStandIn(std::span<const uint8_t> file, const Layout& l) {
  std::vector<uint8_t> out(file.begin(), file.begin() + 33);  // signature and IHDR
  const uint8_t one_by_one[8] = {0, 0, 0, 1, 0, 0, 0, 1};
  std::memcpy(out.data() + 16, one_by_one, 8);
  const uint32_t ihdr_crc = libdeflate_crc32(0, out.data() + 12, 17);
  out.resize(29);
  PutU32BE(out, ihdr_crc);
  out.insert(out.end(), file.begin() + 33, file.begin() + ptrdiff_t(l.run_begin));

  // The pixel as one stored deflate block: filter byte 0, then a zero for every sample.
  std::vector<uint8_t> pixel(1 + l.Channels(), 0);
  std::vector<uint8_t> idat = {'I', 'D', 'A', 'T', 0x78, 0x01, 0x01};
  PutU16LE(idat, uint16_t(pixel.size()));
  PutU16LE(idat, uint16_t(~pixel.size()));
  idat.insert(idat.end(), pixel.begin(), pixel.end());
  PutU32BE(idat, libdeflate_adler32(1, pixel.data(), pixel.size()));
  PutU32BE(out, uint32_t(idat.size() - 4));
  out.insert(out.end(), idat.begin(), idat.end());
  PutU32BE(out, libdeflate_crc32(0, idat.data(), idat.size()));

  out.insert(out.end(), file.begin() + ptrdiff_t(l.run_end), file.end());
  return out;
}

}  // namespace lorvessan::png_direct
