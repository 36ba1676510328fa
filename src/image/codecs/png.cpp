#include "image/codecs/png.h"

#include <png.h>

#include <algorithm>
#include <cstring>

#include "image/codec.h"

namespace lorvessan {

namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Everything libpng's callbacks and the setjmp recovery need lives here, outside the frames
// that longjmp unwinds, so no C++ object is skipped by the jump.
struct PngState {
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::span<const uint8_t> data;
  size_t pos = 0;
  std::vector<uint8_t>* sink = nullptr;
  std::string error;
  bool size_refused = false;  // CheckImageSize has put its own text into the error
  int file_depth = 0;         // bits per sample as stored, before libpng's expansion
  std::vector<uint8_t> pixels;
  std::vector<png_bytep> rows;
};

void OnError(png_structp png, png_const_charp message) {
  auto* st = static_cast<PngState*>(png_get_error_ptr(png));
  st->error = message ? message : "unknown error";
  png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

void ReadData(png_structp png, png_bytep out, size_t length) {
  auto* st = static_cast<PngState*>(png_get_io_ptr(png));
  if (length > st->data.size() - st->pos) png_error(png, "truncated file");
  std::memcpy(out, st->data.data() + st->pos, length);
  st->pos += length;
}

void WriteData(png_structp png, png_bytep in, size_t length) {
  auto* st = static_cast<PngState*>(png_get_io_ptr(png));
  st->sink->insert(st->sink->end(), in, in + length);
}

void Flush(png_structp) {}

// The bytes of all IDAT chunks: the compressed picture. Deflate gives at most 1032 bytes for
// one, so fewer than height x (row + filter byte) / 1032 of them cannot fill the picture.
uint64_t CompressedPictureBytes(std::span<const uint8_t> data) {
  uint64_t total = 0;
  for (size_t at = sizeof kSignature; at + 12 <= data.size();) {
    const uint64_t length = uint64_t(data[at]) << 24 | uint64_t(data[at + 1]) << 16 |
                            uint64_t(data[at + 2]) << 8 | data[at + 3];
    if (std::memcmp(data.data() + at + 4, "IDAT", 4) == 0) total += length;
    if (length > data.size() - at - 12) break;
    at += 12 + size_t(length);
  }
  return total;
}

bool PictureCanBeFilled(std::span<const uint8_t> data, uint64_t width, uint64_t height, int depth,
                        int color_type) {
  const uint64_t samples = color_type == PNG_COLOR_TYPE_RGB          ? 3
                           : color_type == PNG_COLOR_TYPE_RGB_ALPHA  ? 4
                           : color_type == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                                     : 1;
  const uint64_t stored = height * (1 + (width * samples * uint64_t(depth) + 7) / 8);
  return stored <= CompressedPictureBytes(data) * 1032 + (uint64_t{1} << 16);
}

// Reads the whole picture into st.pixels in libpng's top-down layout; the channel count of
// the result goes to channels. Only trivially destructible locals: libpng may longjmp out.
bool ReadPixels(PngState& st, CodecError& error, int& channels, bool& indexed) {
  if (setjmp(png_jmpbuf(st.png))) return false;
  png_set_read_fn(st.png, &st, ReadData);
  png_set_chunk_malloc_max(st.png, 64u << 20);
  png_read_info(st.png, st.info);
  png_uint_32 width = 0, height = 0;
  int depth = 0, color_type = 0, interlace = 0;
  png_get_IHDR(st.png, st.info, &width, &height, &depth, &color_type, &interlace, nullptr, nullptr);
  if (!CheckImageSize(width, height, 32, error.why)) {
    st.size_refused = true;
    return false;
  }
  // Refused before the picture's memory is taken, as libpng would refuse it after.
  if (!PictureCanBeFilled(st.data, width, height, depth, color_type)) {
    st.error = "Not enough image data";
    return false;
  }

  st.file_depth = depth;
  bool has_trns = png_get_valid(st.png, st.info, PNG_INFO_tRNS) != 0;
  indexed = color_type == PNG_COLOR_TYPE_PALETTE;
  if (indexed) {
    if (depth < 8) png_set_packing(st.png);
  } else {
    if (color_type == PNG_COLOR_TYPE_GRAY || color_type == PNG_COLOR_TYPE_GRAY_ALPHA)
      png_set_expand_gray_1_2_4_to_8(st.png);
    if (has_trns) png_set_tRNS_to_alpha(st.png);
    png_set_strip_16(st.png);
    png_set_bgr(st.png);
  }
  png_set_interlace_handling(st.png);
  png_read_update_info(st.png, st.info);
  channels = png_get_channels(st.png, st.info);
  size_t row_bytes = png_get_rowbytes(st.png, st.info);
  if (channels < 1 || channels > 4 || row_bytes != size_t{width} * size_t(channels)) {
    st.error = "unsupported pixel layout";
    return false;
  }
  st.pixels.resize(row_bytes * height);
  st.rows.resize(height);
  for (png_uint_32 y = 0; y < height; ++y) st.rows[y] = st.pixels.data() + size_t{y} * row_bytes;
  png_read_image(st.png, st.rows.data());
  return true;
}

bool BuildImage(PngState& st, int channels, bool indexed, Image& out, CodecError& error) {
  uint32_t w = png_get_image_width(st.png, st.info);
  uint32_t h = png_get_image_height(st.png, st.info);
  const uint8_t* src = st.pixels.data();
  if (indexed) {
    png_colorp plte = nullptr;
    int count = 0;
    if (!png_get_PLTE(st.png, st.info, &plte, &count) || count <= 0)
      return Fail(error, "palette image without a palette");
    int depth = st.file_depth;
    uint32_t bpp = depth == 1 ? 1 : depth <= 4 ? 4 : 8;
    if (!out.Create(w, h, bpp, kFormatPng)) return Fail(error, out.GetLastError());
    std::vector<RGBQuad> palette(size_t{1} << bpp);
    for (int i = 0; i < count && size_t(i) < palette.size(); ++i)
      palette[i] = MakeRgb(plte[i].red, plte[i].green, plte[i].blue);
    out.SetPalette(palette);
    png_bytep trans = nullptr;
    int num_trans = 0;
    bool alpha = png_get_tRNS(st.png, st.info, &trans, &num_trans, nullptr) && num_trans > 0;
    if (alpha) out.AlphaCreate();
    for (uint32_t y = 0; y < h; ++y) {
      const uint8_t* row = src + size_t{y} * w;
      int32_t r = int32_t(h - 1 - y);  // rows are stored bottom-up
      for (uint32_t x = 0; x < w; ++x) {
        if (row[x] >= count) return Fail(error, "palette index out of range");
        out.SetPixelIndex(int32_t(x), r, row[x]);
        if (alpha) out.AlphaSet(int32_t(x), r, row[x] < num_trans ? trans[row[x]] : 255);
      }
    }
    return true;
  }
  bool grey = channels <= 2;
  bool alpha = channels == 2 || channels == 4;
  if (!out.Create(w, h, grey ? 8 : 24, kFormatPng)) return Fail(error, out.GetLastError());
  if (alpha) out.AlphaCreate();
  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t* row = src + size_t{y} * w * size_t(channels);
    uint32_t r = h - 1 - y;
    uint8_t* dst = out.GetBits(r);
    uint8_t* a = alpha ? out.AlphaGetPointer(0, int32_t(r)) : nullptr;
    for (uint32_t x = 0; x < w; ++x, row += channels) {
      if (grey) {
        dst[x] = row[0];
      } else {
        std::memcpy(dst + size_t{x} * 3, row, 3);
      }
      if (a) a[x] = row[channels - 1];
    }
  }
  return true;
}

// How an image is written: the PNG colour type, and for palettes whether a tRNS chunk holds
// the alpha layer (possible when every index has one alpha value).
struct WritePlan {
  int color_type = PNG_COLOR_TYPE_RGB;
  int depth = 8;
  std::vector<uint8_t> trns;
};

WritePlan PlanFor(const Image& img) {
  WritePlan plan;
  if (!img.IsIndexed()) {
    plan.color_type = img.AlphaIsValid() ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
    return plan;
  }
  if (img.GetBpp() == 8 && img.IsGrayScale()) {
    plan.color_type = img.AlphaIsValid() ? PNG_COLOR_TYPE_GRAY_ALPHA : PNG_COLOR_TYPE_GRAY;
    return plan;
  }
  plan.color_type = PNG_COLOR_TYPE_PALETTE;
  plan.depth = int(img.GetBpp());
  if (!img.AlphaIsValid()) return plan;
  std::vector<int> alpha(img.GetNumColors(), -1);
  for (uint32_t y = 0; y < img.GetHeight(); ++y) {
    for (uint32_t x = 0; x < img.GetWidth(); ++x) {
      uint8_t i = img.GetPixelIndex(int32_t(x), int32_t(y));
      int a = img.AlphaGet(int32_t(x), int32_t(y));
      if (alpha[i] >= 0 && alpha[i] != a) {
        plan.color_type = PNG_COLOR_TYPE_RGB_ALPHA;
        plan.depth = 8;
        return plan;
      }
      alpha[i] = a;
    }
  }
  for (int a : alpha) plan.trns.push_back(uint8_t(a < 0 ? 255 : a));
  while (!plan.trns.empty() && plan.trns.back() == 255) plan.trns.pop_back();
  return plan;
}

// Fills st.rows with the top-down rows libpng writes, converting where the layout differs.
void PrepareRows(const Image& img, const WritePlan& plan, PngState& st) {
  uint32_t w = img.GetWidth(), h = img.GetHeight();
  st.rows.resize(h);
  bool direct = plan.color_type == PNG_COLOR_TYPE_PALETTE ||
                plan.color_type == PNG_COLOR_TYPE_GRAY ||
                (plan.color_type == PNG_COLOR_TYPE_RGB && img.GetBpp() == 24);
  if (direct) {
    for (uint32_t y = 0; y < h; ++y) st.rows[y] = const_cast<uint8_t*>(img.GetBits(h - 1 - y));
    return;
  }
  size_t channels = plan.color_type == PNG_COLOR_TYPE_GRAY_ALPHA  ? 2
                    : plan.color_type == PNG_COLOR_TYPE_RGB_ALPHA ? 4
                                                                  : 3;
  st.pixels.resize(size_t{w} * h * channels);
  for (uint32_t y = 0; y < h; ++y) {
    uint8_t* dst = st.pixels.data() + size_t{y} * w * channels;
    st.rows[y] = dst;
    int32_t r = int32_t(h - 1 - y);
    for (uint32_t x = 0; x < w; ++x, dst += channels) {
      RGBQuad c = img.GetPixelColor(int32_t(x), r, true);
      if (channels == 2) {
        dst[0] = img.GetPixelIndex(int32_t(x), r);
        dst[1] = c.rgbReserved;
      } else {
        dst[0] = c.rgbBlue;
        dst[1] = c.rgbGreen;
        dst[2] = c.rgbRed;
        if (channels == 4) dst[3] = img.AlphaIsValid() ? c.rgbReserved : 255;
      }
    }
  }
}

bool WriteImage(PngState& st, const Image& img, const WritePlan& plan) {
  if (setjmp(png_jmpbuf(st.png))) return false;
  png_set_write_fn(st.png, &st, WriteData, Flush);
  png_set_IHDR(st.png, st.info, img.GetWidth(), img.GetHeight(), plan.depth, plan.color_type,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (plan.color_type == PNG_COLOR_TYPE_PALETTE) {
    png_color plte[256];
    uint32_t n = img.GetNumColors();
    for (uint32_t i = 0; i < n; ++i) {
      RGBQuad c = img.GetPaletteColor(i);
      plte[i] = png_color{c.rgbRed, c.rgbGreen, c.rgbBlue};
    }
    png_set_PLTE(st.png, st.info, plte, int(n));
    if (!plan.trns.empty())
      png_set_tRNS(st.png, st.info, plan.trns.data(), int(plan.trns.size()), nullptr);
  }
  png_write_info(st.png, st.info);
  if (plan.color_type == PNG_COLOR_TYPE_RGB || plan.color_type == PNG_COLOR_TYPE_RGB_ALPHA)
    png_set_bgr(st.png);
  png_write_image(st.png, st.rows.data());
  png_write_end(st.png, nullptr);
  return true;
}

// libpng allocates a chunk's declared length before reading it, and the limit set above does
// not cover every chunk type. The file is in memory, so a chunk before the image data that
// claims more bytes than follow it can only be damage; refusing it bounds what we allocate.
bool HasOverlongChunk(std::span<const uint8_t> data) {
  size_t pos = 8;
  while (data.size() - pos >= 8) {
    const uint8_t* p = data.data() + pos;
    if (std::memcmp(p + 4, "IDAT", 4) == 0) return false;  // read only as far as it goes
    uint64_t length = uint64_t(p[0]) << 24 | uint64_t(p[1]) << 16 | uint64_t(p[2]) << 8 | p[3];
    if (length > data.size() - pos - 8) return true;
    pos += size_t(length) + 8;
    pos += std::min<size_t>(4, data.size() - pos);  // the CRC
  }
  return false;
}

}  // namespace

bool SniffPng(std::span<const uint8_t> head) {
  return head.size() >= 8 && std::memcmp(head.data(), kSignature, 8) == 0;
}

bool DecodePng(std::span<const uint8_t> data, Image& out, CodecError& error) {
  out.Destroy();
  if (!SniffPng(data)) return Fail(error, "not a PNG file");
  if (HasOverlongChunk(data)) return Fail(error, "a chunk is longer than the file");
  PngState st;
  st.data = data;
  st.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &st, OnError, OnWarning);
  if (st.png) st.info = png_create_info_struct(st.png);
  if (!st.png || !st.info) {
    png_destroy_read_struct(&st.png, st.info ? &st.info : nullptr, nullptr);
    return Fail(error, "out of memory");
  }
  int channels = 0;
  bool indexed = false;
  bool ok = ReadPixels(st, error, channels, indexed);
  if (ok) {
    ok = BuildImage(st, channels, indexed, out, error);
  } else if (!st.size_refused) {
    error.why = st.error;
  }
  png_destroy_read_struct(&st.png, &st.info, nullptr);
  return ok;
}

bool EncodePng(const Image& img, std::vector<uint8_t>& out, CodecError& error) {
  PngState st;
  st.sink = &out;
  st.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &st, OnError, OnWarning);
  if (st.png) st.info = png_create_info_struct(st.png);
  if (!st.png || !st.info) {
    png_destroy_write_struct(&st.png, st.info ? &st.info : nullptr);
    return Fail(error, "out of memory");
  }
  WritePlan plan = PlanFor(img);
  PrepareRows(img, plan, st);
  bool ok = WriteImage(st, img, plan);
  if (!ok) error.why = st.error;
  png_destroy_write_struct(&st.png, &st.info);
  return ok;
}

}  // namespace lorvessan
