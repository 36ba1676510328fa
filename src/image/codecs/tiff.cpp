#include "image/codecs/tiff.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "base/lazy_library.h"
#include "image/codec.h"
#include "image/metadata.h"

namespace lorvessan {

namespace {

// libtiff and the codecs behind it (WebP, zstd, LZMA, LERC, JBIG, libdeflate) are loaded on the
// first TIFF read or write instead of at start: linking them made every process, even one that
// only prints its version, pay for mapping and relocating seven libraries.
// clang-format off
#define LORVESSAN_TIFF_FUNCTIONS(X, P) \
  X(P, ClientOpenExt) \
  X(P, Close) \
  X(P, DefaultStripSize) \
  X(P, GetField) \
  X(P, GetFieldDefaulted) \
  X(P, IsTiled) \
  X(P, OpenOptionsAlloc) \
  X(P, OpenOptionsFree) \
  X(P, OpenOptionsSetErrorHandlerExtR) \
  X(P, OpenOptionsSetMaxSingleMemAlloc) \
  X(P, OpenOptionsSetWarningHandlerExtR) \
  X(P, ReadRGBAImageOriented) \
  X(P, ReadScanline) \
  X(P, RGBAImageOK) \
  X(P, ScanlineSize64) \
  X(P, SetField) \
  X(P, WriteDirectory) \
  X(P, WriteScanline) \
  X(P, ReadTile) \
  X(P, TileSize64)
// clang-format on

struct TiffApi {
  LORVESSAN_LIBRARY_API("libtiff.so.6", TIFF, LORVESSAN_TIFF_FUNCTIONS)
};

LazyLibrary<TiffApi> g_tiff;

// Only called after LoadTiff() succeeded.
const TiffApi& Tiff() { return *g_tiff; }

bool LoadTiff(std::string& error) { return g_tiff.Load(error); }

// A file in memory for libtiff's client interface: reads from the input, or grows the output.
struct Stream {
  std::span<const uint8_t> input;
  std::vector<uint8_t>* output = nullptr;
  uint64_t pos = 0;
  std::string error;

  uint64_t Size() const { return output ? output->size() : input.size(); }
  const uint8_t* Data() const { return output ? output->data() : input.data(); }
};

tmsize_t ReadProc(thandle_t h, void* buf, tmsize_t size) {
  auto* s = static_cast<Stream*>(h);
  if (size <= 0 || s->pos >= s->Size()) return 0;
  uint64_t n = std::min<uint64_t>(uint64_t(size), s->Size() - s->pos);
  std::memcpy(buf, s->Data() + s->pos, size_t(n));
  s->pos += n;
  return tmsize_t(n);
}

tmsize_t WriteProc(thandle_t h, void* buf, tmsize_t size) {
  auto* s = static_cast<Stream*>(h);
  if (!s->output || size < 0) return -1;
  uint64_t end = s->pos + uint64_t(size);
  if (end > s->output->size()) s->output->resize(size_t(end));
  std::memcpy(s->output->data() + s->pos, buf, size_t(size));
  s->pos = end;
  return size;
}

toff_t SeekProc(thandle_t h, toff_t offset, int whence) {
  auto* s = static_cast<Stream*>(h);
  uint64_t base = whence == SEEK_CUR ? s->pos : whence == SEEK_END ? s->Size() : 0;
  uint64_t target = base + offset;
  if (!s->output && target > s->Size()) return toff_t(-1);
  s->pos = target;
  return target;
}

int CloseProc(thandle_t) { return 0; }
toff_t SizeProc(thandle_t h) { return static_cast<Stream*>(h)->Size(); }

int MapProc(thandle_t h, void** base, toff_t* size) {
  auto* s = static_cast<Stream*>(h);
  if (s->output) return 0;
  *base = const_cast<uint8_t*>(s->input.data());
  *size = s->input.size();
  return 1;
}

void UnmapProc(thandle_t, void*, toff_t) {}

// Keeps the first error of the handle for the last-error text; nothing reaches stderr.
int OnError(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
  auto* s = static_cast<Stream*>(user);
  if (s->error.empty()) {
    char text[512];
    std::vsnprintf(text, sizeof text, fmt, ap);
    s->error = (module && *module ? std::string(module) + ": " : std::string()) + text;
  }
  return 1;
}

int OnWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

TIFF* Open(Stream& stream, const char* mode) {
  TIFFOpenOptions* opts = Tiff().OpenOptionsAlloc();
  Tiff().OpenOptionsSetErrorHandlerExtR(opts, OnError, &stream);
  Tiff().OpenOptionsSetWarningHandlerExtR(opts, OnWarning, &stream);
  // One strip or tile of the largest accepted picture, at most 8 bytes a pixel.
  Tiff().OpenOptionsSetMaxSingleMemAlloc(
      opts, tmsize_t(std::min<uint64_t>(Image::MaxPixels() * 8, INT64_MAX)));
  TIFF* tif = Tiff().ClientOpenExt("memory", mode, &stream, ReadProc, WriteProc, SeekProc,
                                   CloseProc, SizeProc, MapProc, UnmapProc, opts);
  Tiff().OpenOptionsFree(opts);
  return tif;
}

std::string Reason(const Stream& s, const char* fallback) {
  return s.error.empty() ? fallback : s.error;
}

uint32_t Key(RGBQuad c) { return uint32_t{c.rgbRed} << 16 | uint32_t{c.rgbGreen} << 8 | c.rgbBlue; }

enum class Target { kPalette, kBilevel, kGrey, kColor };

// The picture as stored: top row first, no orientation applied, four bytes a pixel (red,
// green, blue, straight alpha; grey pictures repeat the grey).
struct Stored {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgba;
};

uint8_t Unpremultiply(uint8_t c, uint8_t a) {
  return a == 0 ? c : uint8_t(std::min(255, (c * 255 + a / 2) / a));
}

// Grey or RGB samples of 8 or 16 bits, any planar configuration, strips or tiles: read as
// stored, so that straight alpha keeps its colours exactly (libtiff's RGBA reader
// premultiplies them) and grey with alpha keeps its grey.
bool IsRawLayout(uint16_t photometric, uint16_t bps, uint16_t spp, uint16_t format) {
  uint16_t colours = photometric == PHOTOMETRIC_RGB ? 3 : 1;
  bool known = photometric == PHOTOMETRIC_RGB || photometric == PHOTOMETRIC_MINISBLACK ||
               photometric == PHOTOMETRIC_MINISWHITE;
  return known && (bps == 8 || bps == 16) && spp >= colours && format == SAMPLEFORMAT_UINT;
}

bool ReadRaw(TIFF* tif, Stream& stream, uint32_t w, uint32_t h, uint16_t photometric, uint16_t bps,
             uint16_t spp, int alpha_sample, bool associated, Stored& out, CodecError& error) {
  uint16_t planar = PLANARCONFIG_CONTIG;
  Tiff().GetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  const bool separate = planar == PLANARCONFIG_SEPARATE && spp > 1;
  const int colours = photometric == PHOTOMETRIC_RGB ? 3 : 1;
  const uint32_t per_unit = separate ? 1 : spp;  // samples a pixel in one strip or tile
  const uint32_t bytes = bps / 8;
  out.width = w;
  out.height = h;
  out.rgba.assign(size_t{w} * h * 4, 255);
  // Puts sample `sample` of stored pixel (x, y) where it belongs.
  auto put = [&](uint32_t x, uint32_t y, uint32_t sample, const uint8_t* p) {
    uint32_t v = *p;
    if (bytes == 2) {
      uint16_t wide;
      std::memcpy(&wide, p, 2);  // libtiff has put it in our byte order
      v = (uint32_t{wide} * 255 + 32767) / 65535;
    }
    uint8_t* d = out.rgba.data() + (size_t{y} * w + x) * 4;
    if (int(sample) < colours) {
      if (photometric == PHOTOMETRIC_MINISWHITE) v = 255 - v;
      if (colours == 1) {
        d[0] = d[1] = d[2] = uint8_t(v);
      } else {
        d[sample] = uint8_t(v);
      }
    } else if (int(sample) == alpha_sample) {
      d[3] = uint8_t(v);
    }
  };
  const uint32_t planes = separate ? spp : 1;
  if (Tiff().IsTiled(tif)) {
    uint32_t tw = 0, th = 0;
    Tiff().GetField(tif, TIFFTAG_TILEWIDTH, &tw);
    Tiff().GetField(tif, TIFFTAG_TILELENGTH, &th);
    uint64_t size = Tiff().TileSize64(tif);
    if (tw == 0 || th == 0 || size < uint64_t{tw} * th * per_unit * bytes)
      return Fail(error, "unexpected tile size");
    std::vector<uint8_t> tile(static_cast<size_t>(size));
    for (uint32_t plane = 0; plane < planes; ++plane)
      for (uint32_t ty = 0; ty < h; ty += th)
        for (uint32_t tx = 0; tx < w; tx += tw) {
          if (Tiff().ReadTile(tif, tile.data(), tx, ty, 0, uint16_t(plane)) < 0)
            return Fail(error, Reason(stream, "cannot read the pixels"));
          for (uint32_t y = ty; y < std::min(h, ty + th); ++y)
            for (uint32_t x = tx; x < std::min(w, tx + tw); ++x) {
              const uint8_t* p =
                  tile.data() + ((size_t{y - ty} * tw + (x - tx)) * per_unit) * bytes;
              for (uint32_t s = 0; s < per_unit; ++s)
                put(x, y, separate ? plane : s, p + s * bytes);
            }
        }
  } else {
    if (Tiff().ScanlineSize64(tif) < uint64_t{w} * per_unit * bytes)
      return Fail(error, "unexpected scanline size");
    std::vector<uint8_t> line(size_t(Tiff().ScanlineSize64(tif)));
    for (uint32_t plane = 0; plane < planes; ++plane)
      for (uint32_t y = 0; y < h; ++y) {
        if (Tiff().ReadScanline(tif, line.data(), y, uint16_t(plane)) < 0)
          return Fail(error, Reason(stream, "cannot read the pixels"));
        for (uint32_t x = 0; x < w; ++x) {
          const uint8_t* p = line.data() + size_t{x} * per_unit * bytes;
          for (uint32_t s = 0; s < per_unit; ++s) put(x, y, separate ? plane : s, p + s * bytes);
        }
      }
  }
  if (associated)
    for (size_t i = 0; i < out.rgba.size(); i += 4)
      for (int c = 0; c < 3; ++c) out.rgba[i + c] = Unpremultiply(out.rgba[i + c], out.rgba[i + 3]);
  return true;
}

// Everything else (palettes, bilevel, YCbCr, CMYK, Lab...) through libtiff's RGBA reader,
// told to leave the rows as stored: its own orientation handling mirrors where 5 to 8 mean
// a transpose, so orientation is applied afterwards, for both readers alike.
bool ReadThroughRgba(TIFF* tif, Stream& stream, uint32_t w, uint32_t h, bool premultiplied,
                     Stored& out, CodecError& error) {
  Tiff().SetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  std::vector<uint32_t> raster(size_t{w} * h);
  // Stop at the first damaged strip.
  if (!Tiff().ReadRGBAImageOriented(tif, w, h, raster.data(), ORIENTATION_TOPLEFT, 1))
    return Fail(error, Reason(stream, "cannot read the pixels"));
  out.width = w;
  out.height = h;
  out.rgba.resize(size_t{w} * h * 4);
  for (size_t i = 0; i < raster.size(); ++i) {
    uint32_t p = raster[i];
    uint8_t a = uint8_t(TIFFGetA(p));
    uint8_t* d = out.rgba.data() + i * 4;
    d[0] = uint8_t(TIFFGetR(p));
    d[1] = uint8_t(TIFFGetG(p));
    d[2] = uint8_t(TIFFGetB(p));
    d[3] = a;
    if (premultiplied)
      for (int c = 0; c < 3; ++c) d[c] = Unpremultiply(d[c], a);
  }
  return true;
}

// Turns the stored rows upright as the orientation tag says (1 to 8, as in EXIF).
Stored Orient(Stored in, uint16_t orientation) {
  if (orientation <= ORIENTATION_TOPLEFT || orientation > ORIENTATION_LEFTBOT) return in;
  const uint32_t w = in.width, h = in.height;
  const bool transposed = orientation >= ORIENTATION_LEFTTOP;
  Stored out;
  out.width = transposed ? h : w;
  out.height = transposed ? w : h;
  out.rgba.resize(in.rgba.size());
  for (uint32_t r = 0; r < h; ++r)
    for (uint32_t c = 0; c < w; ++c) {
      uint32_t x = c, y = r;
      switch (orientation) {
        case ORIENTATION_TOPRIGHT:
          x = w - 1 - c;
          break;
        case ORIENTATION_BOTRIGHT:
          x = w - 1 - c;
          y = h - 1 - r;
          break;
        case ORIENTATION_BOTLEFT:
          y = h - 1 - r;
          break;
        case ORIENTATION_LEFTTOP:
          x = r;
          y = c;
          break;
        case ORIENTATION_RIGHTTOP:
          x = h - 1 - r;
          y = c;
          break;
        case ORIENTATION_RIGHTBOT:
          x = h - 1 - r;
          y = w - 1 - c;
          break;
        case ORIENTATION_LEFTBOT:
          x = r;
          y = w - 1 - c;
          break;
      }
      std::memcpy(out.rgba.data() + (size_t{y} * out.width + x) * 4,
                  in.rgba.data() + (size_t{r} * w + c) * 4, 4);
    }
  return out;
}

void ReadMetadata(TIFF* tif, Image& out) {
  ImageMetadata& meta = out.GetMetadata();
  uint32_t length = 0;
  void* data = nullptr;
  if (Tiff().GetField(tif, TIFFTAG_ICCPROFILE, &length, &data) && data && length)
    meta.icc.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + length);
  length = 0;
  data = nullptr;
  if (Tiff().GetField(tif, TIFFTAG_XMLPACKET, &length, &data) && data && length)
    meta.xmp.assign(static_cast<char*>(data), length);
  // The camera's name, kept as the EXIF data other formats carry.
  char* make = nullptr;
  char* model = nullptr;
  Tiff().GetField(tif, TIFFTAG_MAKE, &make);
  Tiff().GetField(tif, TIFFTAG_MODEL, &model);
  meta.exif = MakeCameraExif(make ? make : "", model ? model : "");
  float rx = 0, ry = 0;
  uint16_t unit = RESUNIT_INCH;
  Tiff().GetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
  if (Tiff().GetField(tif, TIFFTAG_XRESOLUTION, &rx) &&
      Tiff().GetField(tif, TIFFTAG_YRESOLUTION, &ry) && rx > 0 && ry > 0 &&
      (unit == RESUNIT_INCH || unit == RESUNIT_CENTIMETER)) {
    double per_inch = unit == RESUNIT_CENTIMETER ? 2.54 : 1.0;
    meta.dpi_x = rx * per_inch;
    meta.dpi_y = ry * per_inch;
    meta.metric = unit == RESUNIT_CENTIMETER;
  }
}

// Whether the file's bytes can hold the samples at all, for the compressions whose output per
// input byte is bounded: none 1, PackBits 64 (2 bytes give a run of 128), LZW 3641 (codes of 9
// bits or more, 4096 bytes each at most), Deflate 1032. Others are not judged. A file that
// cannot fill its picture is refused before the picture's memory is taken.
bool SamplesCanBeFilled(TIFF* tif, const Stream& stream, uint64_t w, uint64_t h, uint64_t spp,
                        uint64_t bps) {
  uint16_t compression = COMPRESSION_NONE;
  Tiff().GetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  const uint64_t ratio =
      compression == COMPRESSION_NONE                                                  ? 1
      : compression == COMPRESSION_PACKBITS                                            ? 64
      : compression == COMPRESSION_LZW                                                 ? 3641
      : compression == COMPRESSION_ADOBE_DEFLATE || compression == COMPRESSION_DEFLATE ? 1032
                                                                                       : 0;
  if (ratio == 0) return true;
  const uint64_t stored = h * ((w * spp * bps + 7) / 8);
  return stored / ratio <= stream.input.size();
}

bool DecodeDirectory(TIFF* tif, Stream& stream, Image& out, CodecError& error) {
  uint32_t w = 0, h = 0;
  uint16_t bps = 1, spp = 1, photometric = PHOTOMETRIC_MINISWHITE;
  uint16_t sample_format = SAMPLEFORMAT_UINT, orientation = ORIENTATION_TOPLEFT;
  if (!Tiff().GetField(tif, TIFFTAG_IMAGEWIDTH, &w) ||
      !Tiff().GetField(tif, TIFFTAG_IMAGELENGTH, &h))
    return Fail(error, "missing image size");
  Tiff().GetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
  Tiff().GetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
  Tiff().GetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &sample_format);
  Tiff().GetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
  Tiff().GetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
  if (!CheckImageSize(w, h, 32, error.why) || !CheckSampleSize(w, h, spp, bps, error.why))
    return false;
  if (!SamplesCanBeFilled(tif, stream, w, h, spp, bps))
    return Fail(error, "the image data is too short for its size");
  char why[1024] = "";
  if (!Tiff().RGBAImageOK(tif, why)) return Fail(error, why);

  uint16_t extra_count = 0;
  uint16_t* extra = nullptr;
  Tiff().GetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extra_count, &extra);
  // A single extra sample of unspecified meaning (GraphicsMagick writes grey and alpha so) is
  // straight alpha to every other reader too.
  bool alpha = extra_count > 0 && extra &&
               (extra[0] == EXTRASAMPLE_ASSOCALPHA || extra[0] == EXTRASAMPLE_UNASSALPHA ||
                (extra[0] == EXTRASAMPLE_UNSPECIFIED && extra_count == 1));
  bool associated = alpha && extra[0] == EXTRASAMPLE_ASSOCALPHA;
  Target target = Target::kColor;
  if (photometric == PHOTOMETRIC_PALETTE && spp == 1 && bps <= 8) {
    target = Target::kPalette;
  } else if ((photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE) &&
             spp - extra_count == 1) {
    target = bps == 1 && !alpha ? Target::kBilevel : Target::kGrey;
  }

  Stored stored;
  if (IsRawLayout(photometric, bps, spp, sample_format)) {
    int alpha_sample = alpha ? spp - extra_count : -1;
    if (!ReadRaw(tif, stream, w, h, photometric, bps, spp, alpha_sample, associated, stored, error))
      return false;
  } else {
    // libtiff premultiplies straight colour alpha, and hands associated alpha on as stored.
    bool premultiplied =
        associated || (target == Target::kColor && alpha && extra[0] == EXTRASAMPLE_UNASSALPHA);
    if (!ReadThroughRgba(tif, stream, w, h, premultiplied, stored, error)) return false;
  }
  stored = Orient(std::move(stored), orientation);
  w = stored.width;
  h = stored.height;

  uint32_t bpp = target == Target::kColor     ? 24
                 : target == Target::kGrey    ? 8
                 : target == Target::kBilevel ? 1
                 : bps == 1                   ? 1
                 : bps <= 4                   ? 4
                                              : 8;
  if (!out.Create(w, h, bpp, kFormatTif)) return Fail(error, out.GetLastError());
  std::unordered_map<uint32_t, uint8_t> index_of;
  if (target == Target::kPalette) {
    uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
    if (!Tiff().GetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue))
      return Fail(error, "missing colour map");
    size_t n = size_t{1} << bps;
    // Old writers store 8-bit values in the 16-bit map; libtiff tells them apart the same way.
    bool eight_bit = true;
    for (size_t i = 0; i < n; ++i)
      if (red[i] >= 256 || green[i] >= 256 || blue[i] >= 256) eight_bit = false;
    std::vector<RGBQuad> palette;
    for (size_t i = 0; i < n; ++i) {
      auto v = [&](uint16_t c) { return uint8_t(eight_bit ? c : c >> 8); };
      palette.push_back(MakeRgb(v(red[i]), v(green[i]), v(blue[i])));
      index_of.emplace(Key(palette.back()), uint8_t(i));
    }
    out.SetPalette(palette);
  } else if (target == Target::kBilevel) {
    out.SetPalette({MakeRgb(0, 0, 0), MakeRgb(255, 255, 255)});
  }
  if (alpha) out.AlphaCreate();
  for (uint32_t row = 0; row < h; ++row) {
    const uint8_t* src = stored.rgba.data() + size_t{row} * w * 4;
    uint32_t y = h - 1 - row;  // our rows are stored bottom-up
    uint8_t* dst = out.GetBits(y);
    uint8_t* a = alpha ? out.AlphaGetPointer(0, int32_t(y)) : nullptr;
    for (uint32_t x = 0; x < w; ++x, src += 4) {
      uint8_t r = src[0], g = src[1], b = src[2];
      if (a) a[x] = src[3];
      switch (target) {
        case Target::kPalette: {
          auto it = index_of.find(Key(MakeRgb(r, g, b)));
          out.SetPixelIndex(
              int32_t(x), int32_t(y),
              it != index_of.end() ? it->second : out.GetNearestIndex(MakeRgb(r, g, b)));
          break;
        }
        case Target::kBilevel:
          out.SetPixelIndex(int32_t(x), int32_t(y), r >= 128 ? 1 : 0);
          break;
        case Target::kGrey:
          dst[x] = r;
          break;
        case Target::kColor:
          dst[3 * x] = b;
          dst[3 * x + 1] = g;
          dst[3 * x + 2] = r;
      }
    }
  }
  ReadMetadata(tif, out);
  return true;
}

bool WriteDirectory(TIFF* tif, const Image& img) {
  uint32_t w = img.GetWidth(), h = img.GetHeight();
  bool grey = img.GetBpp() == 8 && img.IsGrayScale();
  bool palette = img.IsIndexed() && !grey && !img.AlphaIsValid();
  bool alpha = img.AlphaIsValid();
  uint16_t spp = palette ? 1 : grey ? (alpha ? 2 : 1) : (alpha ? 4 : 3);
  uint16_t bps = palette ? uint16_t(img.GetBpp()) : 8;
  Tiff().SetField(tif, TIFFTAG_IMAGEWIDTH, w);
  Tiff().SetField(tif, TIFFTAG_IMAGELENGTH, h);
  Tiff().SetField(tif, TIFFTAG_BITSPERSAMPLE, bps);
  Tiff().SetField(tif, TIFFTAG_SAMPLESPERPIXEL, spp);
  Tiff().SetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  Tiff().SetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  Tiff().SetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  Tiff().SetField(tif, TIFFTAG_PHOTOMETRIC,
                  palette ? PHOTOMETRIC_PALETTE
                  : grey  ? PHOTOMETRIC_MINISBLACK
                          : PHOTOMETRIC_RGB);
  if (!palette) Tiff().SetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
  if (alpha) {
    uint16_t kind = EXTRASAMPLE_UNASSALPHA;
    Tiff().SetField(tif, TIFFTAG_EXTRASAMPLES, 1, &kind);
  }
  std::vector<uint16_t> map(palette ? 3 * (size_t{1} << bps) : 0);
  if (palette) {
    size_t n = size_t{1} << bps;
    for (size_t i = 0; i < n; ++i) {
      RGBQuad c = img.GetPaletteColor(uint32_t(i));
      map[i] = uint16_t(c.rgbRed * 257);
      map[n + i] = uint16_t(c.rgbGreen * 257);
      map[2 * n + i] = uint16_t(c.rgbBlue * 257);
    }
    Tiff().SetField(tif, TIFFTAG_COLORMAP, map.data(), map.data() + n, map.data() + 2 * n);
  }
  const ImageMetadata& meta = img.GetMetadata();
  if (!meta.icc.empty())
    Tiff().SetField(tif, TIFFTAG_ICCPROFILE, uint32_t(meta.icc.size()), meta.icc.data());
  if (!meta.xmp.empty())
    Tiff().SetField(tif, TIFFTAG_XMLPACKET, uint32_t(meta.xmp.size()), meta.xmp.data());
  if (meta.HasResolution()) {
    double per_unit = meta.metric ? 1 / 2.54 : 1.0;
    Tiff().SetField(tif, TIFFTAG_RESOLUTIONUNIT, meta.metric ? RESUNIT_CENTIMETER : RESUNIT_INCH);
    Tiff().SetField(tif, TIFFTAG_XRESOLUTION, float(meta.dpi_x * per_unit));
    Tiff().SetField(tif, TIFFTAG_YRESOLUTION, float(meta.dpi_y * per_unit));
  }
  // The camera's name, the part of EXIF a TIFF directory holds itself.
  ExifFacts camera = ReadExifFacts(meta.exif);
  if (!camera.make.empty()) Tiff().SetField(tif, TIFFTAG_MAKE, camera.make.c_str());
  if (!camera.model.empty()) Tiff().SetField(tif, TIFFTAG_MODEL, camera.model.c_str());
  Tiff().SetField(tif, TIFFTAG_ROWSPERSTRIP, Tiff().DefaultStripSize(tif, 0));
  std::vector<uint8_t> line(size_t{w} * spp + 4);
  for (uint32_t row = 0; row < h; ++row) {
    int32_t y = int32_t(h - 1 - row);  // our rows are stored bottom-up
    const uint8_t* src = img.GetBits(uint32_t(y));
    if (palette) {
      std::memcpy(line.data(), src, (size_t{w} * bps + 7) / 8);  // same packing, MSB first
    } else {
      for (uint32_t x = 0; x < w; ++x) {
        RGBQuad c = img.GetPixelColor(int32_t(x), y, true);
        uint8_t* d = line.data() + size_t{x} * spp;
        if (grey) {
          d[0] = src[x];
        } else {
          d[0] = c.rgbRed;
          d[1] = c.rgbGreen;
          d[2] = c.rgbBlue;
        }
        if (alpha) d[spp - 1] = c.rgbReserved;
      }
    }
    if (Tiff().WriteScanline(tif, line.data(), row, 0) < 0) return false;
  }
  return Tiff().WriteDirectory(tif) != 0;
}

}  // namespace

bool SniffTiff(std::span<const uint8_t> head) {
  if (head.size() < 4) return false;
  bool intel = head[0] == 'I' && head[1] == 'I' && (head[2] == 42 || head[2] == 43) && head[3] == 0;
  bool motorola =
      head[0] == 'M' && head[1] == 'M' && head[2] == 0 && (head[3] == 42 || head[3] == 43);
  return intel || motorola;
}

bool DecodeTiff(std::span<const uint8_t> data, Image& out, CodecError& error) {
  out.Destroy();
  if (!SniffTiff(data)) return Fail(error, "not a TIFF file");
  if (std::string why; !LoadTiff(why)) return Fail(error, why);
  Stream stream;
  stream.input = data;
  TIFF* tif = Open(stream, "r");
  if (!tif) return Fail(error, Reason(stream, "cannot open the file"));
  bool ok = DecodeDirectory(tif, stream, out, error);
  Tiff().Close(tif);
  return ok;
}

bool EncodeTiff(const Image& img, std::vector<uint8_t>& out, CodecError& error) {
  out.clear();
  if (std::string why; !LoadTiff(why)) return Fail(error, why);
  Stream stream;
  stream.output = &out;
  TIFF* tif = Open(stream, "w");
  if (!tif) return Fail(error, Reason(stream, "cannot create the file"));
  bool ok = WriteDirectory(tif, img);
  Tiff().Close(tif);
  if (!ok || !stream.error.empty()) return Fail(error, Reason(stream, "cannot write the file"));
  return true;
}

}  // namespace lorvessan
