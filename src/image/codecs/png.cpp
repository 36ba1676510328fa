#include "image/codecs/png.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "image/codec.h"
#include "image/codecs/png_direct.h"

namespace lorvessan {

namespace {

// Measured on 2048 x 2048 photographs (bench/compare.sh png): the Paeth filter on every row
// with zlib's run-length strategy writes true colour 2 to 3 times as fast as libvips (no
// filter, level 6) and 10 to 45 % smaller; libpng's default trial of every filter on every row
// with the full match search was three times slower than libvips.
constexpr int kTrueColourFilter = PNG_FILTER_PAETH;
constexpr int kZlibStrategy = Z_RLE;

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
  bool bilevel = false;       // one-bit grey without transparency, read as it is stored
  std::vector<uint8_t> pixels;
  std::vector<png_bytep> rows;
  std::vector<png_text> texts;    // pointers into the image's metadata while it is written
  std::vector<std::string> keys;  // the texts' keywords as written, one for each text
  // Text chunks as read, keyword and UTF-8 text; read by our own handler so that what they
  // inflate to is bounded in total, not only chunk by chunk as libpng bounds it.
  std::vector<std::pair<std::string, std::string>> texts_read;
  std::vector<PngExtras::TextLanguage> languages_read;  // one for each of texts_read
  uint64_t text_budget = kPngTextBudget;
  // What inflating the texts may produce, kept or not: many chunks each inflating to just past
  // what is left would otherwise cost seconds.
  uint64_t inflate_budget = 4 * kPngTextBudget;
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

std::string Latin1ToUtf8(const std::string& in) {
  std::string out;
  for (unsigned char c : in) {
    if (c < 0x80) {
      out += char(c);
    } else {
      out += char(0xC0 | c >> 6);
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// What a text costs in the budget besides its bytes: its entry in the list.
constexpr uint64_t kTextEntryCost = 64;

// Inflates a zlib stream, giving up (nullopt) when it is broken or would pass limit bytes or
// what is left of work, which counts every byte produced.
std::optional<std::string> InflateAtMost(std::span<const uint8_t> in, uint64_t limit,
                                         uint64_t& work) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return std::nullopt;
  std::string out;
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = uInt(in.size());
  int status = Z_OK;
  char buffer[16384];
  while (status == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    status = inflate(&z, Z_NO_FLUSH);
    const size_t produced = sizeof buffer - z.avail_out;
    if (produced > work || out.size() + produced > limit) {
      work -= std::min<uint64_t>(work, produced);
      status = Z_MEM_ERROR;
      break;
    }
    work -= produced;
    out.append(buffer, produced);
    if (status == Z_BUF_ERROR || (status == Z_OK && produced == 0 && z.avail_in == 0))
      status = Z_DATA_ERROR;  // the stream ends before its end
  }
  inflateEnd(&z);
  if (status != Z_STREAM_END) return std::nullopt;
  return out;
}

// One tEXt, zTXt or iTXt chunk as keyword and UTF-8 text; nullopt for a damaged chunk, which
// is left out as libpng leaves it out, or one that does not fit in what the budget has left.
// An iTXt chunk's language tag and translated keyword go to `language`.
std::optional<std::pair<std::string, std::string>> ParseTextChunk(
    const char* name, std::span<const uint8_t> data, uint64_t budget, uint64_t& work,
    PngExtras::TextLanguage& language) {
  const uint8_t* end = data.data() + data.size();
  const uint8_t* nul = std::find(data.data(), end, uint8_t{0});
  std::string key(data.data(), nul);
  const bool plain = std::memcmp(name, "tEXt", 4) == 0;
  if (!plain && (key.empty() || key.size() > 79)) return std::nullopt;
  if (key.size() + kTextEntryCost > budget) return std::nullopt;
  budget -= key.size() + kTextEntryCost;
  if (plain) {
    const uint8_t* text = nul == end ? end : nul + 1;
    std::string utf8 = Latin1ToUtf8(std::string(text, end));
    if (utf8.size() > budget) return std::nullopt;
    return std::make_pair(std::move(key), std::move(utf8));
  }
  if (end - nul < 2) return std::nullopt;
  if (std::memcmp(name, "zTXt", 4) == 0) {
    if (nul[1] != 0) return std::nullopt;  // the only compression method
    // Latin-1 may double in UTF-8, so it inflates to at most the budget and is then measured.
    std::optional<std::string> text = InflateAtMost({nul + 2, end}, budget, work);
    if (!text) return std::nullopt;
    std::string utf8 = Latin1ToUtf8(*text);
    if (utf8.size() > budget) return std::nullopt;
    return std::make_pair(std::move(key), std::move(utf8));
  }
  // iTXt: compression flag and method, a language tag and a translated keyword, then UTF-8.
  if (end - nul < 3) return std::nullopt;
  const uint8_t flag = nul[1], method = nul[2];
  const uint8_t* language_end = std::find(nul + 3, end, uint8_t{0});
  if (language_end == end) return std::nullopt;
  const uint8_t* translated_end = std::find(language_end + 1, end, uint8_t{0});
  if (translated_end == end) return std::nullopt;
  std::span<const uint8_t> text(translated_end + 1, end);
  language.international = true;
  language.language.assign(nul + 3, language_end);
  language.translated_keyword.assign(language_end + 1, translated_end);
  if (flag == 0) {
    if (text.size() > budget) return std::nullopt;
    return std::make_pair(std::move(key), std::string(text.begin(), text.end()));
  }
  if (flag != 1 || method != 0) return std::nullopt;
  std::optional<std::string> inflated = InflateAtMost(text, budget, work);
  if (!inflated) return std::nullopt;
  return std::make_pair(std::move(key), std::move(*inflated));
}

// libpng hands us the text chunks as unknown ones (see ReadPixels). The chunk's CRC is not
// checked on that path, so it is checked here: the stream stands just after it.
int OnTextChunk(png_structp png, png_unknown_chunkp chunk) {
  auto* st = static_cast<PngState*>(png_get_user_chunk_ptr(png));
  const char* name = reinterpret_cast<const char*>(chunk->name);
  if (std::memcmp(name, "tEXt", 4) != 0 && std::memcmp(name, "zTXt", 4) != 0 &&
      std::memcmp(name, "iTXt", 4) != 0)
    return 0;
  const size_t stored = 4 + chunk->size + 4;
  if (st->pos < stored || st->pos > st->data.size()) return 1;
  const uint8_t* at = st->data.data() + st->pos - stored;
  const uint32_t crc = uint32_t(at[stored - 4]) << 24 | uint32_t(at[stored - 3]) << 16 |
                       uint32_t(at[stored - 2]) << 8 | at[stored - 1];
  if (crc32(0, at, uInt(stored - 4)) != crc) return 1;
  PngExtras::TextLanguage language;
  auto text = ParseTextChunk(name, {chunk->data, chunk->size}, st->text_budget, st->inflate_budget,
                             language);
  if (text) {
    st->text_budget -= text->first.size() + text->second.size() + kTextEntryCost +
                       language.language.size() + language.translated_keyword.size();
    st->texts_read.push_back(std::move(*text));
    st->languages_read.push_back(std::move(language));
  }
  return 1;
}

// Reads the whole picture into st.pixels in libpng's top-down layout; the channel count of
// the result goes to channels. Only trivially destructible locals: libpng may longjmp out.
bool ReadPixels(PngState& st, CodecError& error, int& channels, bool& indexed) {
  if (setjmp(png_jmpbuf(st.png))) return false;
  png_set_read_fn(st.png, &st, ReadData);
  png_set_chunk_malloc_max(st.png, 64u << 20);
  static const png_byte kTextChunks[] = "tEXt\0zTXt\0iTXt";
  png_set_keep_unknown_chunks(st.png, PNG_HANDLE_CHUNK_NEVER, kTextChunks, 3);
  png_set_read_user_chunk_fn(st.png, &st, OnTextChunk);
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
  // Black and white stays one bit a pixel: the rows are then our own bitmap rows.
  st.bilevel = color_type == PNG_COLOR_TYPE_GRAY && depth == 1 && !has_trns;
  if (indexed) {
    if (depth < 8) png_set_packing(st.png);
  } else if (st.bilevel) {
    // no transformation: eight pixels a byte, the first in the high bit, as our rows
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
  size_t expected = st.bilevel ? (size_t{width} + 7) / 8 : size_t{width} * size_t(channels);
  if (channels < 1 || channels > 4 || row_bytes != expected) {
    st.error = "unsupported pixel layout";
    return false;
  }
  st.pixels.resize(row_bytes * height);
  st.rows.resize(height);
  for (png_uint_32 y = 0; y < height; ++y) st.rows[y] = st.pixels.data() + size_t{y} * row_bytes;
  png_read_image(st.png, st.rows.data());
  return true;
}

// The chunks after the image data (texts, often) come with the end of the file. A file cut
// after its image data still reads, as before, only without them.
void ReadEnd(PngState& st) {
  if (setjmp(png_jmpbuf(st.png))) return;
  png_read_end(st.png, st.info);
}

constexpr char kXmpKey[] = "XML:com.adobe.xmp";

// gAMA, cHRM, sBIT, bKGD and tIME, with the background as an 8-bit colour.
void ReadColourChunks(PngState& st, PngExtras& png) {
  png_fixed_point gamma = 0;
  if (png_get_gAMA_fixed(st.png, st.info, &gamma) && gamma > 0) png.gamma = uint32_t(gamma);
  png_fixed_point c[8];
  if (png_get_cHRM_fixed(st.png, st.info, &c[0], &c[1], &c[2], &c[3], &c[4], &c[5], &c[6], &c[7])) {
    png.has_chromaticities = std::all_of(c, c + 8, [](png_fixed_point v) { return v >= 0; });
    if (png.has_chromaticities)
      for (int i = 0; i < 8; ++i) png.chromaticities[i] = uint32_t(c[i]);
  }
  // The depth as stored: libpng's own has become the transformed one.
  const int depth = st.file_depth;
  const int color_type = png_get_color_type(st.png, st.info);
  const bool grey = (color_type & PNG_COLOR_MASK_COLOR) == 0;
  png_color_8p bits = nullptr;
  if (png_get_sBIT(st.png, st.info, &bits) && bits) {
    // Each colour type names its own channels; the others are filled in from them, so that
    // the picture written in another colour type still says its precision.
    const uint8_t colour = grey ? bits->gray : std::max({bits->red, bits->green, bits->blue});
    png.significant_bits[0] = grey ? bits->gray : bits->red;
    png.significant_bits[1] = grey ? bits->gray : bits->green;
    png.significant_bits[2] = grey ? bits->gray : bits->blue;
    png.significant_bits[3] = colour;
    png.significant_bits[4] = (color_type & PNG_COLOR_MASK_ALPHA) ? bits->alpha : 0;
  }
  png_color_16p background = nullptr;
  if (png_get_bKGD(st.png, st.info, &background) && background) {
    // Samples of the file's depth, scaled to 8 bits as the pixels are.
    auto scale = [&](uint32_t v) {
      if (depth >= 16) return uint8_t(v >> 8);
      const uint32_t max = (1u << depth) - 1;
      return uint8_t(std::min(v, max) * 255 / max);
    };
    png_colorp palette = nullptr;
    int entries = 0;
    if (color_type == PNG_COLOR_TYPE_PALETTE) {
      if (png_get_PLTE(st.png, st.info, &palette, &entries) && background->index < entries) {
        const png_color& e = palette[background->index];
        png.background = MakeRgb(e.red, e.green, e.blue);
        png.has_background = true;
      }
    } else if (grey) {
      const uint8_t v = scale(background->gray);
      png.background = MakeRgb(v, v, v);
      png.has_background = true;
    } else {
      png.background =
          MakeRgb(scale(background->red), scale(background->green), scale(background->blue));
      png.has_background = true;
    }
  }
  png_timep time = nullptr;
  if (png_get_tIME(st.png, st.info, &time) && time && time->year > 0) {
    png.time[0] = time->year;
    png.time[1] = time->month;
    png.time[2] = time->day;
    png.time[3] = time->hour;
    png.time[4] = time->minute;
    png.time[5] = time->second;
  }
}

// Profile, EXIF, XMP, texts and resolution into the image's metadata. The png_get functions
// only look at what was read and never raise an error, so no jump can cross these strings.
void ReadMetadata(PngState& st, Image& out) {
  ImageMetadata& meta = out.GetMetadata();
  png_charp name = nullptr;
  png_bytep profile = nullptr;
  png_uint_32 length = 0;
  int compression = 0;
  if (png_get_iCCP(st.png, st.info, &name, &compression, &profile, &length) && profile)
    meta.icc.assign(profile, profile + length);
  png_bytep exif = nullptr;
  png_uint_32 exif_length = 0;
  if (png_get_eXIf_1(st.png, st.info, &exif_length, &exif) && exif)
    meta.exif.assign(exif, exif + exif_length);
  for (size_t i = 0; i < st.texts_read.size(); ++i) {
    auto& [key, text] = st.texts_read[i];
    if (key == kXmpKey) {
      meta.xmp = std::move(text);
    } else {
      meta.texts.emplace_back(std::move(key), std::move(text));
      meta.png.text_languages.push_back(std::move(st.languages_read[i]));
    }
  }
  // Only texts from iTXt need an entry.
  while (!meta.png.text_languages.empty() && !meta.png.text_languages.back().international)
    meta.png.text_languages.pop_back();
  png_uint_32 px = 0, py = 0;
  int unit = 0;
  if (png_get_pHYs(st.png, st.info, &px, &py, &unit) && px && py) {
    if (unit == PNG_RESOLUTION_METER) {
      meta.SetPixelsPerMetre(px, py);
    } else {
      meta.png.aspect_x = px;
      meta.png.aspect_y = py;
    }
  }
  ReadColourChunks(st, meta.png);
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
  if (st.bilevel) {
    if (!out.Create(w, h, 1, kFormatPng)) return Fail(error, out.GetLastError());
    out.SetPalette({MakeRgb(0, 0, 0), MakeRgb(255, 255, 255)});
    size_t row_bytes = (size_t{w} + 7) / 8;
    for (uint32_t y = 0; y < h; ++y)
      std::memcpy(out.GetBits(h - 1 - y), src + y * row_bytes, row_bytes);
    return true;
  }
  bool grey = channels <= 2;
  bool alpha = channels == 2 || channels == 4;
  if (!out.Create(w, h, grey ? 8 : 24, kFormatPng)) return Fail(error, out.GetLastError());
  if (alpha) out.AlphaCreate();
  const size_t row_bytes = size_t{w} * size_t(channels);
  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t* row = src + size_t{y} * row_bytes;
    uint32_t r = h - 1 - y;
    uint8_t* dst = out.GetBits(r);
    if (!alpha) {  // grey, or blue-green-red: libpng's row is already ours
      std::memcpy(dst, row, row_bytes);
      continue;
    }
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
  if (!img.AlphaIsValid()) {
    // Black and white goes out as one-bit grey, the form other writers give it.
    const auto& p = img.GetPalette();
    if (img.GetBpp() == 1 && p.size() == 2 && p[0] == MakeRgb(0, 0, 0) &&
        p[1] == MakeRgb(255, 255, 255))
      plan.color_type = PNG_COLOR_TYPE_GRAY;
    return plan;
  }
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

// Text longer than these is written compressed.
constexpr size_t kCompressTextOver = 1024;
constexpr size_t kCompressXmpOver = 64 * 1024;

// A keyword as PNG allows it: 1 to 79 Latin-1 letters, digits, marks and single inner
// spaces. Other writers (and files that read) break the rule; libpng then refuses the whole
// save, so each run of spaces and control bytes becomes one space, and the ends are trimmed.
// Empty when nothing is left: that text is not written.
std::string PngKeyword(const std::string& key) {
  std::string out;
  bool space = true;  // drops spaces at the start
  for (char c : key) {
    const uint8_t b = uint8_t(c);
    if ((b > 32 && b < 127) || b >= 161) {
      out += c;
      space = false;
    } else if (!space) {
      out += ' ';
      space = true;
    }
  }
  if (out.size() > 79) out.resize(79);
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// Only trivially destructible locals: called under WriteImage's setjmp.
void WriteMetadata(PngState& st, const ImageMetadata& meta) {
  // A profile libpng finds inconsistent is left out with a warning instead of failing the
  // save: the pixels matter more than the profile.
  png_set_benign_errors(st.png, 1);
  if (!meta.icc.empty())
    png_set_iCCP(st.png, st.info, "ICC Profile", PNG_COMPRESSION_TYPE_BASE, meta.icc.data(),
                 png_uint_32(meta.icc.size()));
  if (!meta.exif.empty())
    png_set_eXIf_1(st.png, st.info, png_uint_32(meta.exif.size()),
                   const_cast<png_bytep>(meta.exif.data()));
  if (meta.HasResolution()) {
    png_set_pHYs(st.png, st.info, meta.PixelsPerMetreX(), meta.PixelsPerMetreY(),
                 PNG_RESOLUTION_METER);
  } else if (meta.png.aspect_x && meta.png.aspect_y) {
    png_set_pHYs(st.png, st.info, meta.png.aspect_x, meta.png.aspect_y, PNG_RESOLUTION_UNKNOWN);
  }
  st.texts.clear();
  for (size_t i = 0; i < meta.texts.size() && i < st.keys.size(); ++i) {
    const std::string& key = st.keys[i];
    const std::string& text = meta.texts[i].second;
    if (key.empty()) continue;
    png_text t{};
    t.key = const_cast<png_charp>(key.c_str());
    t.text = const_cast<png_charp>(text.c_str());
    t.text_length = text.size();
    // Texts are UTF-8 here: plain ASCII goes into tEXt (or zTXt), anything else into iTXt,
    // compressed alike when long.
    const bool ascii =
        std::none_of(text.begin(), text.end(), [](char c) { return uint8_t(c) >= 0x80; });
    const bool compress = text.size() > kCompressTextOver;
    const PngExtras::TextLanguage* language =
        i < meta.png.text_languages.size() && meta.png.text_languages[i].international
            ? &meta.png.text_languages[i]
            : nullptr;
    t.compression = ascii && !language
                        ? (compress ? PNG_TEXT_COMPRESSION_zTXt : PNG_TEXT_COMPRESSION_NONE)
                        : (compress ? PNG_ITXT_COMPRESSION_zTXt : PNG_ITXT_COMPRESSION_NONE);
    if (language) {  // a text that came in iTXt goes back with its language
      t.lang = const_cast<png_charp>(language->language.c_str());
      t.lang_key = const_cast<png_charp>(language->translated_keyword.c_str());
    }
    st.texts.push_back(t);
  }
  if (!meta.xmp.empty()) {
    png_text t{};
    // Tools that look for the packet without inflating find a short one as it is; a long one
    // is compressed as other long text.
    t.compression =
        meta.xmp.size() > kCompressXmpOver ? PNG_ITXT_COMPRESSION_zTXt : PNG_ITXT_COMPRESSION_NONE;
    t.key = const_cast<png_charp>(kXmpKey);
    t.text = const_cast<png_charp>(meta.xmp.c_str());
    t.text_length = meta.xmp.size();
    st.texts.push_back(t);
  }
  if (!st.texts.empty()) png_set_text(st.png, st.info, st.texts.data(), int(st.texts.size()));
}

// gAMA, cHRM, sBIT, bKGD and tIME as the picture was read, fitted to the colour type and
// depth written; what cannot be fitted (more significant bits than the depth) is left out.
// Only trivially destructible locals: called under WriteImage's setjmp.
void WriteColourChunks(PngState& st, const Image& img, const WritePlan& plan) {
  const PngExtras& png = img.GetMetadata().png;
  if (png.gamma) png_set_gAMA_fixed(st.png, st.info, png_fixed_point(png.gamma));
  if (png.has_chromaticities) {
    const uint32_t* c = png.chromaticities;
    png_set_cHRM_fixed(st.png, st.info, png_fixed_point(c[0]), png_fixed_point(c[1]),
                       png_fixed_point(c[2]), png_fixed_point(c[3]), png_fixed_point(c[4]),
                       png_fixed_point(c[5]), png_fixed_point(c[6]), png_fixed_point(c[7]));
  }
  const bool palette = plan.color_type == PNG_COLOR_TYPE_PALETTE;
  const bool grey = (plan.color_type & PNG_COLOR_MASK_COLOR) == 0;
  const bool alpha = (plan.color_type & PNG_COLOR_MASK_ALPHA) != 0;
  const int most = palette ? 8 : plan.depth;
  auto fits = [&](uint8_t bits) { return bits >= 1 && bits <= most; };
  const uint8_t* b = png.significant_bits;
  if (grey ? fits(b[3]) : fits(b[0]) && fits(b[1]) && fits(b[2])) {
    png_color_8 bits{};
    bits.red = b[0];
    bits.green = b[1];
    bits.blue = b[2];
    bits.gray = b[3];
    bits.alpha = alpha ? (fits(b[4]) ? b[4] : uint8_t(most)) : 0;
    png_set_sBIT(st.png, st.info, &bits);
  }
  if (png.has_background) {
    png_color_16 background{};
    const RGBQuad c = png.background;
    if (palette) {
      background.index = img.GetNearestIndex(c);
    } else if (grey) {
      const uint32_t max = (1u << plan.depth) - 1;
      background.gray = png_uint_16((c.rgbRed * max + 127) / 255);
    } else {
      background.red = c.rgbRed;
      background.green = c.rgbGreen;
      background.blue = c.rgbBlue;
    }
    png_set_bKGD(st.png, st.info, &background);
  }
  if (png.time[0]) {
    png_time time{};
    time.year = png.time[0];
    time.month = png_byte(png.time[1]);
    time.day = png_byte(png.time[2]);
    time.hour = png_byte(png.time[3]);
    time.minute = png_byte(png.time[4]);
    time.second = png_byte(png.time[5]);
    png_set_tIME(st.png, st.info, &time);
  }
}

// One filter for every row instead of libpng's trial of all five per row, and a zlib
// strategy that does not search for long matches. Palettes are not filtered (the PNG
// recommendation) and keep zlib's default search, which suits their repeated indices.
void SetSpeed(PngState& st, const WritePlan& plan) {
  bool palette = plan.color_type == PNG_COLOR_TYPE_PALETTE || plan.depth < 8;
  png_set_filter(st.png, PNG_FILTER_TYPE_BASE, palette ? PNG_FILTER_NONE : kTrueColourFilter);
  png_set_compression_strategy(st.png, palette ? Z_DEFAULT_STRATEGY : kZlibStrategy);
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
  WriteMetadata(st, img.GetMetadata());
  WriteColourChunks(st, img, plan);
  png_write_info(st.png, st.info);
  SetSpeed(st, plan);
  if (plan.color_type == PNG_COLOR_TYPE_RGB || plan.color_type == PNG_COLOR_TYPE_RGB_ALPHA)
    png_set_bgr(st.png);
  png_write_image(st.png, st.rows.data());
  png_write_end(st.png, nullptr);
  return true;
}

// libpng allocates a chunk's declared length before reading it, and the limit set above does
// not cover every chunk type. The file is in memory, so a chunk before the image data that
// claims more bytes than follow it can only be damage; refusing it bounds what we allocate.
bool HasOverlongChunk(std::span<const uint8_t> data, bool before_image_data = true) {
  size_t pos = 8;
  while (data.size() - pos >= 8) {
    const uint8_t* p = data.data() + pos;
    // The image data is read only as far as it goes.
    if (before_image_data && std::memcmp(p + 4, "IDAT", 4) == 0) return false;
    uint64_t length = uint64_t(p[0]) << 24 | uint64_t(p[1]) << 16 | uint64_t(p[2]) << 8 | p[3];
    if (length > data.size() - pos - 8) return true;
    pos += size_t(length) + 8;
    pos += std::min<size_t>(4, data.size() - pos);  // the CRC
  }
  return false;
}

// libpng refuses a side over its row limit with "Invalid IHDR data"; this says why instead.
std::optional<std::string> SizeLibpngRefuses(std::span<const uint8_t> data) {
  if (data.size() < 24 || std::memcmp(data.data() + 12, "IHDR", 4) != 0) return std::nullopt;
  auto at = [&](size_t i) {
    return uint32_t(data[i]) << 24 | uint32_t(data[i + 1]) << 16 | uint32_t(data[i + 2]) << 8 |
           data[i + 3];
  };
  const uint32_t width = at(16), height = at(20);
  if (width > PNG_USER_WIDTH_MAX || height > PNG_USER_HEIGHT_MAX)
    return "image of " + std::to_string(width) + " x " + std::to_string(height) +
           " pixels: a side of more than " + std::to_string(PNG_USER_WIDTH_MAX) +
           " pixels is not supported";
  return std::nullopt;
}

}  // namespace

bool SniffPng(std::span<const uint8_t> head) {
  return head.size() >= 8 && std::memcmp(head.data(), kSignature, 8) == 0;
}

namespace detail {

bool DecodePngWithLibpng(std::span<const uint8_t> data, Image& out, CodecError& error) {
  out.Destroy();
  if (!SniffPng(data)) return Fail(error, "not a PNG file");
  if (HasOverlongChunk(data)) return Fail(error, "a chunk is longer than the file");
  if (std::optional<std::string> why = SizeLibpngRefuses(data)) return Fail(error, *why);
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
    if (ok) {
      // The same bound for the chunks after the image data; damaged ones are not read.
      if (!HasOverlongChunk(data, false)) ReadEnd(st);
      ReadMetadata(st, out);
    }
  } else if (!st.size_refused) {
    error.why = st.error;
  }
  png_destroy_read_struct(&st.png, &st.info, nullptr);
  return ok;
}

bool DecodePngDirect(std::span<const uint8_t> data, Image& out) {
  out.Destroy();
  if (!SniffPng(data) || HasOverlongChunk(data)) return false;
  std::optional<png_direct::Layout> layout = png_direct::FindLayout(data);
  if (!layout) return false;
  std::vector<uint8_t> stand_in = png_direct::OnePixelStandIn(data, *layout);
  PngState st;
  st.data = stand_in;
  st.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &st, OnError, OnWarning);
  if (st.png) st.info = png_create_info_struct(st.png);
  // The stand-in's header says 1 x 1, so the limits libpng and CheckImageSize would have put
  // on the real size are checked here.
  std::string refused;
  bool ok = st.png && st.info && layout->width <= png_get_user_width_max(st.png) &&
            layout->height <= png_get_user_height_max(st.png) &&
            CheckImageSize(layout->width, layout->height, 32, refused);
  int channels = 0;
  bool indexed = false;
  CodecError unused;
  ok = ok && ReadPixels(st, unused, channels, indexed) && channels == int(layout->Channels()) &&
       !indexed && png_direct::ReadPicture(data, *layout, out);
  if (ok) {
    if (!HasOverlongChunk(data, false)) ReadEnd(st);
    ReadMetadata(st, out);
  }
  png_destroy_read_struct(&st.png, st.info ? &st.info : nullptr, nullptr);
  if (!ok) out.Destroy();
  return ok;
}

}  // namespace detail

bool DecodePng(std::span<const uint8_t> data, Image& out, CodecError& error) {
  // The common kind of file takes the direct path; everything else, and every fault, libpng's.
  return detail::DecodePngDirect(data, out) || detail::DecodePngWithLibpng(data, out, error);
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
  for (const auto& text : img.GetMetadata().texts) st.keys.push_back(PngKeyword(text.first));
  bool ok = WriteImage(st, img, plan);
  if (!ok) error.why = st.error;
  png_destroy_write_struct(&st.png, &st.info);
  return ok;
}

}  // namespace lorvessan
