#include "image/codecs/tiff.h"

#include <lcms2.h>
#include <tiffio.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/lazy_library.h"
#include "base/worker_pool.h"
#include "image/codec.h"
#include "image/memory_stream.h"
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
  X(P, FlushData) \
  X(P, GetField) \
  X(P, GetFieldDefaulted) \
  X(P, IsTiled) \
  X(P, OpenOptionsAlloc) \
  X(P, OpenOptionsFree) \
  X(P, OpenOptionsSetErrorHandlerExtR) \
  X(P, OpenOptionsSetMaxSingleMemAlloc) \
  X(P, OpenOptionsSetWarningHandlerExtR) \
  X(P, ReadEncodedStrip) \
  X(P, ReadScanline) \
  X(P, RGBAImageBegin) \
  X(P, RGBAImageEnd) \
  X(P, RGBAImageGet) \
  X(P, RGBAImageOK) \
  X(P, StripSize64) \
  X(P, ScanlineSize64) \
  X(P, SetField) \
  X(P, WriteDirectory) \
  X(P, WriteRawStrip) \
  X(P, WriteScanline) \
  X(P, ReadTile) \
  X(P, TileSize64)
// clang-format on

struct TiffApi {
  LORVESSAN_LIBRARY_API("libtiff.so.6", TIFF, LORVESSAN_TIFF_FUNCTIONS)
};

LazyLibrary<TiffApi> g_tiff;

// littleCMS, for CIELab pictures only, loaded when the first one is read.
// clang-format off
#define LORVESSAN_LCMS_FUNCTIONS(X, P) \
  X(P, CloseProfile) \
  X(P, CreateLab4Profile) \
  X(P, CreateTransform) \
  X(P, Create_sRGBProfile) \
  X(P, D50_xyY) \
  X(P, DeleteTransform) \
  X(P, DoTransform)
// clang-format on

struct LcmsApi {
  LORVESSAN_LIBRARY_API("liblcms2.so.2", cms, LORVESSAN_LCMS_FUNCTIONS)
};

LazyLibrary<LcmsApi> g_lcms;

// Only called after LoadTiff() succeeded.
const TiffApi& Tiff() { return *g_tiff; }

// DecodeTiff and EncodeTiff call this on every run, before Open, and report its text when the
// library cannot be loaded.
bool LoadTiff(std::string& error) { return g_tiff.Load(error); }

// libtiff's client callbacks over a memory file: a read at the end gives 0 bytes, a seek past
// the end of what is read fails, and a file being written reads back what it holds.
tmsize_t ReadProc(thandle_t h, void* buf, tmsize_t size) {
  if (size <= 0) return 0;
  return tmsize_t(static_cast<MemoryStream*>(h)->Read(buf, size_t(size)));
}

tmsize_t WriteProc(thandle_t h, void* buf, tmsize_t size) {
  auto* s = static_cast<MemoryStream*>(h);
  if (size < 0 || !s->Write(buf, size_t(size))) return -1;
  return size;
}

toff_t SeekProc(thandle_t h, toff_t offset, int whence) {
  auto* s = static_cast<MemoryStream*>(h);
  const uint64_t base = whence == SEEK_CUR ? s->Pos() : whence == SEEK_END ? s->Size() : 0;
  const uint64_t target = base + offset;
  return s->Seek(target) ? target : toff_t(-1);
}

int CloseProc(thandle_t) { return 0; }
toff_t SizeProc(thandle_t h) { return static_cast<MemoryStream*>(h)->Size(); }

int MapProc(thandle_t h, void** base, toff_t* size) {
  auto* s = static_cast<MemoryStream*>(h);
  if (s->Writing()) return 0;
  *base = const_cast<uint8_t*>(s->Data());
  *size = s->Size();
  return 1;
}

void UnmapProc(thandle_t, void*, toff_t) {}

// Keeps the first error of the handle for the last-error text; nothing reaches stderr.
int OnError(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
  auto* s = static_cast<MemoryStream*>(user);
  if (s->error.empty()) {
    char text[512];
    std::vsnprintf(text, sizeof text, fmt, ap);
    s->error = (module && *module ? std::string(module) + ": " : std::string()) + text;
  }
  return 1;
}

int OnWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

TIFF* Open(MemoryStream& stream, const char* mode) {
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

std::string Reason(const MemoryStream& s, const char* fallback) {
  return s.error.empty() ? fallback : s.error;
}

// The kind of Image that DecodeDirectory produces, chosen from the tags before any pixel is read.
enum class Target { kPalette, kBilevel, kGrey, kColor };

// Puts the stored rows (top row first, as the file holds them) into the picture turned upright
// as the orientation tag says (1 to 8, as in EXIF), pixel by pixel, so that no second copy of
// the picture is made to turn it.
class OrientedSink {
 public:
  OrientedSink(Image& out, uint16_t orientation, uint32_t stored_w, uint32_t stored_h)
      : out_(out),
        orientation_(orientation < 1 || orientation > 8 ? uint16_t{1} : orientation),
        w_(stored_w),
        h_(stored_h) {}
  bool Transposed() const { return orientation_ >= ORIENTATION_LEFTTOP; }
  bool Upright() const { return orientation_ == ORIENTATION_TOPLEFT; }
  /// Where stored pixel (c, r) goes, as a library row (bottom-up) and column.
  void Map(uint32_t c, uint32_t r, uint32_t& x, uint32_t& row) const {
    uint32_t y = r;
    x = c;
    switch (orientation_) {
      case ORIENTATION_TOPRIGHT:
        x = w_ - 1 - c;
        break;
      case ORIENTATION_BOTRIGHT:
        x = w_ - 1 - c;
        y = h_ - 1 - r;
        break;
      case ORIENTATION_BOTLEFT:
        y = h_ - 1 - r;
        break;
      case ORIENTATION_LEFTTOP:
        x = r;
        y = c;
        break;
      case ORIENTATION_RIGHTTOP:
        x = h_ - 1 - r;
        y = c;
        break;
      case ORIENTATION_RIGHTBOT:
        x = h_ - 1 - r;
        y = w_ - 1 - c;
        break;
      case ORIENTATION_LEFTBOT:
        x = r;
        y = w_ - 1 - c;
        break;
    }
    row = out_.GetHeight() - 1 - y;
  }
  /// Stored row r as red-green-blue triples.
  void PutColour(uint32_t r, const uint8_t* rgb, const uint8_t* alpha) {
    for (uint32_t c = 0; c < w_; ++c) {
      uint32_t x, row;
      Map(c, r, x, row);
      uint8_t* d = out_.GetBits(row) + size_t{x} * 3;
      d[0] = rgb[3 * c + 2];
      d[1] = rgb[3 * c + 1];
      d[2] = rgb[3 * c];
      if (alpha) out_.AlphaGetPointer(0, int32_t(row))[x] = alpha[c];
    }
  }
  /// Stored row r as grey bytes (8-bit picture) or palette indices (1, 4 or 8 bits).
  void PutBytes(uint32_t r, const uint8_t* v, const uint8_t* alpha) {
    const uint32_t bpp = out_.GetBpp();
    if (Upright() && bpp == 8) {
      const uint32_t row = out_.GetHeight() - 1 - r;
      std::memcpy(out_.GetBits(row), v, w_);
      if (alpha) std::memcpy(out_.AlphaGetPointer(0, int32_t(row)), alpha, w_);
      return;
    }
    for (uint32_t c = 0; c < w_; ++c) {
      uint32_t x, row;
      Map(c, r, x, row);
      if (bpp == 8) {
        out_.GetBits(row)[x] = v[c];
      } else {
        out_.SetPixelIndex(int32_t(x), int32_t(row), v[c]);
      }
      if (alpha) out_.AlphaGetPointer(0, int32_t(row))[x] = alpha[c];
    }
  }
  /// Stored row r of a one-bit picture as packed bits, the first pixel in the high bit.
  void PutBits(uint32_t r, const uint8_t* bits) {
    if (Upright()) {
      std::memcpy(out_.GetBits(out_.GetHeight() - 1 - r), bits, (size_t{w_} + 7) / 8);
      return;
    }
    for (uint32_t c = 0; c < w_; ++c) {
      uint32_t x, row;
      Map(c, r, x, row);
      uint8_t* d = out_.GetBits(row) + x / 8;
      const uint8_t mask = uint8_t(0x80 >> (x % 8));
      if (bits[c / 8] & (0x80 >> (c % 8))) {
        *d |= mask;
      } else {
        *d &= uint8_t(~mask);
      }
    }
  }

 private:
  Image& out_;
  uint16_t orientation_;
  uint32_t w_, h_;
};

// Divides with rounding: c = 64 at a = 128 gives (16320 + 64) / 128 = 128. A colour greater than
// its alpha is held at 255, and at zero alpha the colour stays as it is, since there is nothing to
// divide by.
uint8_t Unpremultiply(uint8_t c, uint8_t a) {
  return a == 0 ? c : uint8_t(std::min(255, (c * 255 + a / 2) / a));
}

// The fields of a directory the readers need.
struct Layout {
  uint32_t w = 0, h = 0;
  uint16_t bps = 1, spp = 1, photometric = PHOTOMETRIC_MINISWHITE;
  uint16_t sample_format = SAMPLEFORMAT_UINT, planar = PLANARCONFIG_CONTIG;
  uint16_t compression = COMPRESSION_NONE, inkset = INKSET_CMYK;
  int colours = 1;        // colour samples before the extra ones
  int alpha_sample = -1;  // the alpha's sample index, -1 without alpha
  bool associated = false;
  Target target = Target::kColor;
};

// Rows of samples as stored, in bands (a row, a strip or a row of tiles), with every plane of
// a separated file: Sample(p, x, s) is sample s of pixel x in the band's row p... of one row.
class SampleRows {
 public:
  SampleRows(TIFF* tif, MemoryStream& stream, const Layout& l) : tif_(tif), stream_(stream), l_(l) {
    separate_ = l.planar == PLANARCONFIG_SEPARATE && l.spp > 1;
    per_unit_ = separate_ ? 1 : l.spp;
    planes_ = separate_ ? l.spp : 1;
  }

  /// Sets up the band buffers; false with the fault in error.
  bool Start(CodecError& error) {
    tiled_ = Tiff().IsTiled(tif_);
    if (tiled_) {
      Tiff().GetField(tif_, TIFFTAG_TILEWIDTH, &tw_);
      Tiff().GetField(tif_, TIFFTAG_TILELENGTH, &th_);
      const uint64_t tile_row_bits = uint64_t{tw_} * per_unit_ * l_.bps;
      if (tw_ == 0 || th_ == 0 || tile_row_bits % 8 != 0 ||
          Tiff().TileSize64(tif_) < tile_row_bits / 8 * th_)
        return Fail(error, "unexpected tile size");
      tile_.resize(size_t(Tiff().TileSize64(tif_)));
      band_rows_ = th_;
      row_bytes_ = size_t((uint64_t{l_.w} + tw_ - 1) / tw_ * tile_row_bits / 8);
    } else if (!separate_) {
      band_rows_ = 1;
      row_bytes_ = size_t(Tiff().ScanlineSize64(tif_));
      if (row_bytes_ < (uint64_t{l_.w} * per_unit_ * l_.bps + 7) / 8)
        return Fail(error, "unexpected scanline size");
    } else {
      uint32_t rows = l_.h;
      Tiff().GetFieldDefaulted(tif_, TIFFTAG_ROWSPERSTRIP, &rows);
      band_rows_ = std::clamp<uint32_t>(rows, 1, l_.h);
      row_bytes_ = size_t((uint64_t{l_.w} * l_.bps + 7) / 8);
      if (Tiff().ScanlineSize64(tif_) < row_bytes_) return Fail(error, "unexpected scanline size");
    }
    band_.resize(planes_);
    for (auto& plane : band_) plane.resize(row_bytes_ * band_rows_);
    return true;
  }

  /// Makes stored row y readable; rows come in order, top first.
  bool Row(uint32_t y, CodecError& error) {
    if (y >= top_ && y < top_ + band_rows_ && loaded_) {
      row_ = y - top_;
      return true;
    }
    top_ = y / band_rows_ * band_rows_;
    row_ = y - top_;
    loaded_ = true;
    const uint32_t rows = std::min(band_rows_, l_.h - top_);
    for (uint32_t p = 0; p < planes_; ++p) {
      if (tiled_) {
        for (uint32_t tx = 0; tx < l_.w; tx += tw_) {
          if (Tiff().ReadTile(tif_, tile_.data(), tx, top_, 0, uint16_t(p)) < 0)
            return Fail(error, Reason(stream_, "cannot read the pixels"));
          const size_t tile_row = size_t(uint64_t{tw_} * per_unit_ * l_.bps / 8);
          const size_t at = size_t(uint64_t{tx} * per_unit_ * l_.bps / 8);
          for (uint32_t r = 0; r < rows; ++r)
            std::memcpy(band_[p].data() + size_t{r} * row_bytes_ + at,
                        tile_.data() + size_t{r} * tile_row, tile_row);
        }
      } else if (!separate_) {
        if (Tiff().ReadScanline(tif_, band_[0].data(), y, 0) < 0)
          return Fail(error, Reason(stream_, "cannot read the pixels"));
      } else {
        const uint32_t strips_per_plane = (l_.h + band_rows_ - 1) / band_rows_;
        const uint32_t strip = p * strips_per_plane + top_ / band_rows_;
        if (Tiff().ReadEncodedStrip(tif_, strip, band_[p].data(), tmsize_t(row_bytes_ * rows)) < 0)
          return Fail(error, Reason(stream_, "cannot read the pixels"));
      }
    }
    return true;
  }

  /// Sample s of pixel x of the current row, as stored (integers) or its bits (floats).
  uint64_t Sample(uint32_t x, uint32_t s) const {
    const uint32_t plane = separate_ ? s : 0;
    const uint64_t index = separate_ ? x : uint64_t{x} * per_unit_ + s;
    const uint8_t* row = band_[plane].data() + size_t{row_} * row_bytes_;
    switch (l_.bps) {
      case 8:
        return row[index];
      case 16: {
        uint16_t v;
        std::memcpy(&v, row + index * 2, 2);  // libtiff has put it in our byte order
        return v;
      }
      case 32: {
        uint32_t v;
        std::memcpy(&v, row + index * 4, 4);
        return v;
      }
      case 64: {
        uint64_t v;
        std::memcpy(&v, row + index * 8, 8);
        return v;
      }
      default: {  // 1, 2, 4, 12 ... bits, packed first sample highest
        const uint64_t bit = index * l_.bps;
        uint64_t v = 0;
        for (uint32_t i = 0; i < l_.bps; ++i) {
          const uint64_t b = bit + i;
          v = v << 1 | ((row[b / 8] >> (7 - b % 8)) & 1);
        }
        return v;
      }
    }
  }
  /// The current row as packed bits, for one-bit pictures of one sample.
  const uint8_t* Bits() const { return band_[0].data() + size_t{row_} * row_bytes_; }

 private:
  TIFF* tif_;
  MemoryStream& stream_;
  const Layout& l_;
  bool separate_ = false, tiled_ = false, loaded_ = false;
  uint32_t per_unit_ = 1, planes_ = 1, tw_ = 0, th_ = 0;
  uint32_t band_rows_ = 1, top_ = 0, row_ = 0;
  size_t row_bytes_ = 0;
  std::vector<std::vector<uint8_t>> band_;
  std::vector<uint8_t> tile_;
};

// Sample depths the sample reader takes: integers of 1 to 16 bits or 32, floats of 32 or 64.
bool SamplesReadable(const Layout& l) {
  if (l.sample_format == SAMPLEFORMAT_IEEEFP) return l.bps == 32 || l.bps == 64;
  return l.sample_format == SAMPLEFORMAT_UINT && ((l.bps >= 1 && l.bps <= 16) || l.bps == 32);
}

// A sample brought to 16 bits (integers scaled, floats clamped to 0..1).
uint32_t To16(uint64_t v, const Layout& l) {
  if (l.sample_format == SAMPLEFORMAT_IEEEFP) {
    double f;
    if (l.bps == 32) {
      float g;
      uint32_t bits = uint32_t(v);
      std::memcpy(&g, &bits, 4);
      f = g;
    } else {
      std::memcpy(&f, &v, 8);
    }
    if (!(f > 0)) return 0;  // NaN too
    return f >= 1 ? 65535 : uint32_t(f * 65535 + 0.5);
  }
  const uint64_t max = (uint64_t{1} << l.bps) - 1;
  return uint32_t((v * 65535 + max / 2) / max);
}

// The same sample at 8 bits: 8-bit and smaller samples exactly as before, 16-bit as
// (v x 255 + 32767) / 65535.
uint8_t To8(uint64_t v, const Layout& l) {
  if (l.sample_format == SAMPLEFORMAT_UINT && l.bps <= 8) {
    const uint64_t max = (uint64_t{1} << l.bps) - 1;
    return uint8_t(l.bps == 8 ? v : v * 255 / max);
  }
  return uint8_t((uint32_t{To16(v, l)} * 255 + 32767) / 65535);
}

// CIELab (signed a and b) and ICCLab (offset a and b) through littleCMS into sRGB, white to
// white: libtiff's own conversion has no chromatic adaptation.
class LabToRgb {
 public:
  bool Start(CodecError& error) {
    std::string why;
    if (!g_lcms.Load(why)) return Fail(error, why);
    cmsHPROFILE lab = g_lcms->CreateLab4Profile(g_lcms->D50_xyY());
    cmsHPROFILE srgb = g_lcms->Create_sRGBProfile();
    if (lab && srgb)
      transform_ = g_lcms->CreateTransform(lab, TYPE_Lab_DBL, srgb, TYPE_RGB_8,
                                           INTENT_RELATIVE_COLORIMETRIC, 0);
    if (lab) g_lcms->CloseProfile(lab);
    if (srgb) g_lcms->CloseProfile(srgb);
    return transform_ ? true : Fail(error, "cannot convert CIELab colours");
  }
  ~LabToRgb() {
    if (transform_) g_lcms->DeleteTransform(transform_);
  }
  void Convert(const double* lab, uint8_t* rgb, uint32_t count) {
    g_lcms->DoTransform(transform_, lab, rgb, count);
  }

 private:
  cmsHTRANSFORM transform_ = nullptr;
};

// Reads every stored row through the sample reader into the picture.
bool ReadSamples(TIFF* tif, MemoryStream& stream, const Layout& l, OrientedSink& sink,
                 CodecError& error) {
  SampleRows rows(tif, stream, l);
  if (!rows.Start(error)) return false;
  const uint32_t w = l.w;
  const bool lab = l.photometric == PHOTOMETRIC_CIELAB || l.photometric == PHOTOMETRIC_ICCLAB;
  const bool cmyk = l.photometric == PHOTOMETRIC_SEPARATED;
  LabToRgb lab_to_rgb;
  if (lab && !lab_to_rgb.Start(error)) return false;
  std::vector<uint8_t> values(size_t{w} * (l.target == Target::kColor ? 3 : 1));
  std::vector<uint8_t> alpha(l.alpha_sample >= 0 ? w : 0);
  std::vector<double> lab_row(lab ? size_t{w} * 3 : 0);
  // Associated alpha is undone at the samples' own precision: exactly, for 16 bits too.
  const bool wide = l.bps > 8 || l.sample_format != SAMPLEFORMAT_UINT;
  for (uint32_t y = 0; y < l.h; ++y) {
    if (!rows.Row(y, error)) return false;
    if (l.target == Target::kBilevel) {
      const uint8_t* bits = rows.Bits();
      if (l.photometric == PHOTOMETRIC_MINISWHITE) {
        for (size_t i = 0; i < (size_t{w} + 7) / 8; ++i) values[i] = uint8_t(~bits[i]);
        bits = values.data();
      }
      sink.PutBits(y, bits);
      continue;
    }
    for (uint32_t x = 0; x < w; ++x) {
      if (l.alpha_sample >= 0) alpha[x] = To8(rows.Sample(x, uint32_t(l.alpha_sample)), l);
      if (l.target == Target::kPalette) {
        values[x] = uint8_t(rows.Sample(x, 0));
      } else if (lab) {
        const uint64_t lv = rows.Sample(x, 0), av = rows.Sample(x, 1), bv = rows.Sample(x, 2);
        double* d = lab_row.data() + size_t{x} * 3;
        if (l.bps == 8) {
          d[0] = lv * 100.0 / 255;
          d[1] = l.photometric == PHOTOMETRIC_CIELAB ? double(int8_t(av)) : double(av) - 128;
          d[2] = l.photometric == PHOTOMETRIC_CIELAB ? double(int8_t(bv)) : double(bv) - 128;
        } else {
          d[0] = lv * 100.0 / 65535;
          d[1] = (l.photometric == PHOTOMETRIC_CIELAB ? double(int16_t(av)) : double(av) - 32768) /
                 256;
          d[2] = (l.photometric == PHOTOMETRIC_CIELAB ? double(int16_t(bv)) : double(bv) - 32768) /
                 256;
        }
      } else if (cmyk) {
        const int k = 255 - To8(rows.Sample(x, 3), l);
        for (int c = 0; c < 3; ++c)
          values[size_t{x} * 3 + c] =
              uint8_t((255 - To8(rows.Sample(x, uint32_t(c)), l)) * k / 255);
      } else {
        for (int c = 0; c < l.colours; ++c) {
          const uint64_t v = rows.Sample(x, uint32_t(c));
          uint8_t v8 = To8(v, l);
          if (l.photometric == PHOTOMETRIC_MINISWHITE) v8 = uint8_t(255 - v8);
          if (l.associated && l.alpha_sample >= 0) {
            if (!wide) {
              v8 = Unpremultiply(v8, alpha[x]);
            } else if (const uint32_t a = To16(rows.Sample(x, uint32_t(l.alpha_sample)), l)) {
              uint32_t c16 = To16(v, l);
              if (l.photometric == PHOTOMETRIC_MINISWHITE) c16 = 65535 - c16;
              v8 = uint8_t(std::min<uint32_t>(255, (c16 * 255 + a / 2) / a));
            }
          }
          if (l.target == Target::kGrey) {
            values[x] = v8;
          } else {
            values[size_t{x} * 3 + c] = v8;
          }
        }
      }
    }
    if (lab) lab_to_rgb.Convert(lab_row.data(), values.data(), w);
    const uint8_t* a = alpha.empty() ? nullptr : alpha.data();
    if (l.target == Target::kColor) {
      sink.PutColour(y, values.data(), a);
    } else {
      sink.PutBytes(y, values.data(), a);
    }
  }
  return true;
}

// Everything else (YCbCr without JPEG, LogLuv, ...) through libtiff's RGBA reader, a band of
// rows at a time, told to leave the rows as stored: its own orientation handling mirrors where
// 5 to 8 mean a transpose, so the sink turns them for both readers alike.
bool ReadThroughRgba(TIFF* tif, MemoryStream& stream, const Layout& l, bool premultiplied,
                     OrientedSink& sink, CodecError& error) {
  Tiff().SetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  uint32_t band = l.h;
  if (Tiff().IsTiled(tif)) {
    Tiff().GetField(tif, TIFFTAG_TILELENGTH, &band);
  } else {
    Tiff().GetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &band);
  }
  band = std::clamp<uint32_t>(band, 1, l.h);
  char why[1024] = "";
  TIFFRGBAImage reader{};
  if (!Tiff().RGBAImageBegin(&reader, tif, 1, why))
    return Fail(error, why[0] ? why : Reason(stream, "cannot read the pixels"));
  reader.req_orientation = ORIENTATION_TOPLEFT;
  std::vector<uint32_t> raster(size_t{l.w} * band);
  std::vector<uint8_t> values(size_t{l.w} * 3), alpha(l.alpha_sample >= 0 ? l.w : 0);
  bool ok = true;
  for (uint32_t top = 0; top < l.h && ok; top += band) {
    const uint32_t rows = std::min(band, l.h - top);
    reader.row_offset = int(top);
    reader.col_offset = 0;
    // Stops at the first damaged strip.
    if (!Tiff().RGBAImageGet(&reader, raster.data(), l.w, rows)) {
      ok = Fail(error, Reason(stream, "cannot read the pixels"));
      break;
    }
    for (uint32_t r = 0; r < rows; ++r) {
      for (uint32_t x = 0; x < l.w; ++x) {
        const uint32_t p = raster[size_t{r} * l.w + x];
        const uint8_t a = uint8_t(TIFFGetA(p));
        uint8_t c[3] = {uint8_t(TIFFGetR(p)), uint8_t(TIFFGetG(p)), uint8_t(TIFFGetB(p))};
        if (premultiplied)
          for (uint8_t& v : c) v = Unpremultiply(v, a);
        if (l.target == Target::kColor) {
          std::memcpy(values.data() + size_t{x} * 3, c, 3);
        } else {
          values[x] = c[0];
        }
        if (!alpha.empty()) alpha[x] = a;
      }
      const uint8_t* a = alpha.empty() ? nullptr : alpha.data();
      if (l.target == Target::kColor) {
        sink.PutColour(top + r, values.data(), a);
      } else {
        sink.PutBytes(top + r, values.data(), a);
      }
    }
  }
  Tiff().RGBAImageEnd(&reader);
  return ok;
}

// Photoshop's APP13 segments begin with this name; a TIFF holds the resources after it.
constexpr char kPhotoshopName[] = "Photoshop 3.0";  // with its terminator: 14 bytes

// The image resources of every Photoshop segment, in order (a long block is split across
// segments, each with the name).
std::vector<uint8_t> PhotoshopResources(const ImageMetadata& meta) {
  std::vector<uint8_t> out;
  for (const std::vector<uint8_t>& block : meta.photoshop)
    if (block.size() > sizeof kPhotoshopName &&
        std::memcmp(block.data(), kPhotoshopName, sizeof kPhotoshopName) == 0)
      out.insert(out.end(), block.begin() + sizeof kPhotoshopName, block.end());
  return out;
}

// The IPTC records among the resources (resource 0x0404), or empty.
std::vector<uint8_t> IptcOf(const std::vector<uint8_t>& resources) {
  size_t at = 0;
  auto u32 = [&](size_t i) {
    return uint32_t(resources[i]) << 24 | uint32_t(resources[i + 1]) << 16 |
           uint32_t(resources[i + 2]) << 8 | resources[i + 3];
  };
  while (at + 7 <= resources.size() && std::memcmp(resources.data() + at, "8BIM", 4) == 0) {
    const uint16_t id = uint16_t(resources[at + 4] << 8 | resources[at + 5]);
    size_t name = 1 + resources[at + 6];
    name += name % 2;  // the name is padded to an even length
    if (at + 6 + name + 4 > resources.size()) break;
    const size_t size = u32(at + 6 + name), data = at + 6 + name + 4;
    if (size > resources.size() - data) break;
    if (id == 0x0404)
      return {resources.begin() + ptrdiff_t(data), resources.begin() + ptrdiff_t(data + size)};
    at = data + size + size % 2;
  }
  return {};
}

// The most pixels per inch or centimetre kept: more than BMP and PNG can store (2^32 - 1 per
// metre) is no real resolution, and the conversion to their whole numbers would overflow.
constexpr float kMaxResolution = 1e7f;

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
  // Photoshop resources as the APP13 segments a JPEG would carry, none over a marker's size.
  length = 0;
  data = nullptr;
  if (Tiff().GetField(tif, TIFFTAG_PHOTOSHOP, &length, &data) && data && length) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    constexpr size_t kPerSegment = 65533 - sizeof kPhotoshopName;
    for (size_t at = 0; at < length; at += kPerSegment) {
      std::vector<uint8_t>& block = meta.photoshop.emplace_back(
          reinterpret_cast<const uint8_t*>(kPhotoshopName),
          reinterpret_cast<const uint8_t*>(kPhotoshopName) + sizeof kPhotoshopName);
      block.insert(block.end(), bytes + at, bytes + std::min<size_t>(length, at + kPerSegment));
    }
  }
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
      Tiff().GetField(tif, TIFFTAG_YRESOLUTION, &ry) && rx > 0 && ry > 0 && rx <= kMaxResolution &&
      ry <= kMaxResolution && (unit == RESUNIT_INCH || unit == RESUNIT_CENTIMETER)) {
    double per_inch = unit == RESUNIT_CENTIMETER ? 2.54 : 1.0;
    meta.dpi_x = rx * per_inch;
    meta.dpi_y = ry * per_inch;
    meta.metric = unit == RESUNIT_CENTIMETER;
  }
}

// Whether the file's bytes can hold the samples at all, judged for every compression by the
// most one byte of it can give: none 1, PackBits 64 (2 bytes give a run of 128), LZW 3641
// (codes of 9 bits or more, 4096 bytes each at most), Deflate 1032, JPEG 4096 (arithmetic
// coding below one bit a block), zstd 32768 (a 4-byte block repeats one byte 128 KiB times),
// and 65536 for LZMA, WebP and the rest. Fax codes may give a whole row of one colour from a
// single bit, so those need only a bit a row. A file that cannot fill its picture is refused
// before the picture's memory is taken.
bool SamplesCanBeFilled(const MemoryStream& stream, const Layout& l) {
  const uint64_t size = stream.Size();
  switch (l.compression) {
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_CCITTRLEW:
    case COMPRESSION_CCITTFAX3:
    case COMPRESSION_CCITTFAX4:
    case COMPRESSION_JBIG:
      return l.h / 8 <= size;
    default:
      break;
  }
  const uint64_t ratio =
      l.compression == COMPRESSION_NONE                                                    ? 1
      : l.compression == COMPRESSION_PACKBITS                                              ? 64
      : l.compression == COMPRESSION_LZW                                                   ? 3641
      : l.compression == COMPRESSION_ADOBE_DEFLATE || l.compression == COMPRESSION_DEFLATE ? 1032
      : l.compression == COMPRESSION_JPEG || l.compression == COMPRESSION_OJPEG            ? 4096
      : l.compression == COMPRESSION_ZSTD                                                  ? 32768
                                                                                           : 65536;
  const uint64_t stored = uint64_t{l.h} * ((uint64_t{l.w} * l.spp * l.bps + 7) / 8);
  return stored / ratio <= size;
}

bool DecodeDirectory(TIFF* tif, MemoryStream& stream, Image& out, CodecError& error) {
  Layout l;
  uint16_t orientation = ORIENTATION_TOPLEFT;
  if (!Tiff().GetField(tif, TIFFTAG_IMAGEWIDTH, &l.w) ||
      !Tiff().GetField(tif, TIFFTAG_IMAGELENGTH, &l.h))
    return Fail(error, "missing image size");
  Tiff().GetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &l.bps);
  Tiff().GetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &l.spp);
  Tiff().GetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &l.sample_format);
  Tiff().GetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
  Tiff().GetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &l.planar);
  Tiff().GetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &l.compression);
  Tiff().GetFieldDefaulted(tif, TIFFTAG_INKSET, &l.inkset);
  Tiff().GetField(tif, TIFFTAG_PHOTOMETRIC, &l.photometric);
  if (!CheckImageSize(l.w, l.h, 32, error.why) ||
      !CheckSampleSize(l.w, l.h, l.spp, l.bps, error.why))
    return false;
  if (!SamplesCanBeFilled(stream, l))
    return Fail(error, "the image data is too short for its size");
  // libjpeg turns YCbCr into RGB itself, row by row.
  if (l.compression == COMPRESSION_JPEG && l.photometric == PHOTOMETRIC_YCBCR) {
    Tiff().SetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    l.photometric = PHOTOMETRIC_RGB;
  }

  uint16_t extra_count = 0;
  uint16_t* extra = nullptr;
  Tiff().GetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extra_count, &extra);
  // A single extra sample of unspecified meaning (GraphicsMagick writes grey and alpha so) is
  // straight alpha to every other reader too.
  bool alpha = extra_count > 0 && extra &&
               (extra[0] == EXTRASAMPLE_ASSOCALPHA || extra[0] == EXTRASAMPLE_UNASSALPHA ||
                (extra[0] == EXTRASAMPLE_UNSPECIFIED && extra_count == 1));
  l.associated = alpha && extra[0] == EXTRASAMPLE_ASSOCALPHA;
  const bool lab = l.photometric == PHOTOMETRIC_CIELAB || l.photometric == PHOTOMETRIC_ICCLAB;
  const bool cmyk = l.photometric == PHOTOMETRIC_SEPARATED && l.inkset == INKSET_CMYK;
  l.colours = l.photometric == PHOTOMETRIC_RGB || lab ? 3 : cmyk ? 4 : 1;
  if (l.photometric == PHOTOMETRIC_PALETTE && l.spp == 1 && l.bps <= 8) {
    l.target = Target::kPalette;
  } else if ((l.photometric == PHOTOMETRIC_MINISBLACK || l.photometric == PHOTOMETRIC_MINISWHITE) &&
             l.spp - extra_count == 1) {
    l.target = l.bps == 1 && !alpha ? Target::kBilevel : Target::kGrey;
  }
  // Samples we read ourselves: grey, RGB, palettes, CMYK and Lab of the depths the sample
  // reader takes, so that nothing passes through four bytes a pixel.
  const bool known = l.photometric == PHOTOMETRIC_RGB || l.photometric == PHOTOMETRIC_MINISBLACK ||
                     l.photometric == PHOTOMETRIC_MINISWHITE ||
                     l.photometric == PHOTOMETRIC_PALETTE || cmyk ||
                     (lab && l.sample_format == SAMPLEFORMAT_UINT && (l.bps == 8 || l.bps == 16));
  const bool own = known && SamplesReadable(l) && l.spp >= l.colours &&
                   (l.target != Target::kPalette || l.bps <= 8);
  if (own) {
    l.alpha_sample = alpha && l.spp > l.colours ? l.colours : -1;
  } else {
    if (l.sample_format != SAMPLEFORMAT_UINT || l.bps > 16)
      return Fail(error, std::to_string(l.bps) + "-bit " +
                             (l.sample_format == SAMPLEFORMAT_IEEEFP ? "floating-point"
                              : l.sample_format == SAMPLEFORMAT_INT  ? "signed"
                                                                     : "integer") +
                             " samples are not supported here");
    char why[1024] = "";
    if (!Tiff().RGBAImageOK(tif, why)) return Fail(error, why);
    if (l.target != Target::kGrey) l.target = Target::kColor;
    l.alpha_sample = alpha ? 0 : -1;
  }

  OrientedSink probe(out, orientation, l.w, l.h);
  const uint32_t w = probe.Transposed() ? l.h : l.w, h = probe.Transposed() ? l.w : l.h;
  uint32_t bpp = l.target == Target::kColor     ? 24
                 : l.target == Target::kGrey    ? 8
                 : l.target == Target::kBilevel ? 1
                 : l.bps == 1                   ? 1
                 : l.bps <= 4                   ? 4
                                                : 8;
  if (!out.Create(w, h, bpp, kFormatTif)) return Fail(error, out.GetLastError());
  if (l.target == Target::kPalette) {
    uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
    if (!Tiff().GetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue))
      return Fail(error, "missing colour map");
    size_t n = size_t{1} << l.bps;
    // Old writers store 8-bit values in the 16-bit map; libtiff tells them apart the same way.
    bool eight_bit = true;
    for (size_t i = 0; i < n; ++i)
      if (red[i] >= 256 || green[i] >= 256 || blue[i] >= 256) eight_bit = false;
    std::vector<RGBQuad> palette(size_t{1} << bpp);
    for (size_t i = 0; i < n; ++i) {
      auto v = [&](uint16_t c) { return uint8_t(eight_bit ? c : c >> 8); };
      palette[i] = MakeRgb(v(red[i]), v(green[i]), v(blue[i]));
    }
    out.SetPalette(palette);
  } else if (l.target == Target::kBilevel) {
    out.SetPalette({MakeRgb(0, 0, 0), MakeRgb(255, 255, 255)});
  }
  if (alpha) out.AlphaCreate();
  OrientedSink sink(out, orientation, l.w, l.h);
  if (own) {
    if (!ReadSamples(tif, stream, l, sink, error)) return false;
  } else {
    // libtiff premultiplies straight colour alpha, and hands associated alpha on as stored.
    bool premultiplied =
        l.associated || (l.target == Target::kColor && alpha && extra[0] == EXTRASAMPLE_UNASSALPHA);
    if (!ReadThroughRgba(tif, stream, l, premultiplied, sink, error)) return false;
  }
  ReadMetadata(tif, out);
  return true;
}

// How an image is written: its samples and the tags that say so.
struct WriteLayout {
  bool grey = false, palette = false, alpha = false;
  uint16_t spp = 3, bps = 8;
};

WriteLayout LayoutFor(const Image& img) {
  WriteLayout l;
  l.grey = img.GetBpp() == 8 && img.IsGrayScale();
  l.palette = img.IsIndexed() && !l.grey && !img.AlphaIsValid();
  l.alpha = img.AlphaIsValid();
  l.spp = l.palette ? 1 : l.grey ? (l.alpha ? 2 : 1) : (l.alpha ? 4 : 3);
  l.bps = l.palette ? uint16_t(img.GetBpp()) : 8;
  return l;
}

// The tags of the pixels, for `height` rows in strips of `rows_per_strip`.
void SetPixelTags(TIFF* tif, const Image& img, const WriteLayout& l, uint32_t height,
                  std::vector<uint16_t>& map) {
  const uint32_t w = img.GetWidth();
  const bool palette = l.palette, grey = l.grey, alpha = l.alpha;
  const uint16_t spp = l.spp, bps = l.bps;
  Tiff().SetField(tif, TIFFTAG_IMAGEWIDTH, w);
  Tiff().SetField(tif, TIFFTAG_IMAGELENGTH, height);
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
  map.assign(palette ? 3 * (size_t{1} << bps) : 0, 0);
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
}

// Top-down row `row` in the samples of the file.
void FillLine(const Image& img, const WriteLayout& l, uint32_t row, std::vector<uint8_t>& line) {
  const uint32_t w = img.GetWidth(), h = img.GetHeight();
  const int32_t y = int32_t(h - 1 - row);  // our rows are stored bottom-up
  const uint8_t* src = img.GetBits(uint32_t(y));
  if (l.palette) {
    std::memcpy(line.data(), src, (size_t{w} * l.bps + 7) / 8);  // same packing, MSB first
    return;
  }
  if (img.GetBpp() == 24) {  // blue-green-red to red-green-blue, alpha from its layer
    // Read only: the layer has no const accessor.
    const uint8_t* a = l.alpha ? const_cast<Image&>(img).AlphaGetPointer(0, y) : nullptr;
    uint8_t* d = line.data();
    for (uint32_t x = 0; x < w; ++x, src += 3, d += l.spp) {
      d[0] = src[2];
      d[1] = src[1];
      d[2] = src[0];
      if (a) d[3] = a[x];
    }
    return;
  }
  for (uint32_t x = 0; x < w; ++x) {
    RGBQuad c = img.GetPixelColor(int32_t(x), y, true);
    uint8_t* d = line.data() + size_t{x} * l.spp;
    if (l.grey) {
      d[0] = src[x];
    } else {
      d[0] = c.rgbRed;
      d[1] = c.rgbGreen;
      d[2] = c.rgbBlue;
    }
    if (l.alpha) d[l.spp - 1] = c.rgbReserved;
  }
}

std::atomic<unsigned> g_strip_jobs{0};

// LZW starts afresh in every strip and the predictor works within a row, so a strip's bytes
// do not depend on the others: runs of strips are coded on every core, each as a small TIFF
// of its own rows, and their strips copied in raw, in order. The file is the one row-by-row
// writing gives, byte for byte.
bool WriteStripsOnAllCores(TIFF* tif, const Image& img, const WriteLayout& l,
                           uint32_t rows_per_strip, unsigned jobs) {
  const uint32_t h = img.GetHeight();
  const uint32_t strips = (h + rows_per_strip - 1) / rows_per_strip;
  const uint32_t runs = std::min<uint32_t>(strips, jobs * 4);
  const uint32_t per_run = (strips + runs - 1) / runs;
  std::vector<std::vector<std::vector<uint8_t>>> coded(runs);
  std::atomic<bool> failed{false};
  ParallelFor(runs, jobs, [&](size_t r) {
    const uint32_t first = uint32_t(r) * per_run, last = std::min(strips, first + per_run);
    if (first >= last) return;
    const uint32_t top = first * rows_per_strip, bottom = std::min(h, last * rows_per_strip);
    std::vector<uint8_t> bytes;
    MemoryStream stream(bytes);
    TIFF* part = Open(stream, "w");
    if (!part) {
      failed = true;
      return;
    }
    std::vector<uint16_t> map;
    SetPixelTags(part, img, l, bottom - top, map);
    Tiff().SetField(part, TIFFTAG_ROWSPERSTRIP, rows_per_strip);
    std::vector<uint8_t> line(size_t{img.GetWidth()} * l.spp + 4);
    bool ok = true;
    for (uint32_t row = top; row < bottom && ok; ++row) {
      FillLine(img, l, row, line);
      ok = Tiff().WriteScanline(part, line.data(), row - top, 0) >= 0;
    }
    uint64_t* offsets = nullptr;
    uint64_t* counts = nullptr;
    ok = ok && Tiff().FlushData(part) && Tiff().GetField(part, TIFFTAG_STRIPOFFSETS, &offsets) &&
         Tiff().GetField(part, TIFFTAG_STRIPBYTECOUNTS, &counts) && offsets && counts;
    for (uint32_t s = 0; ok && s < last - first; ++s) {
      ok = offsets[s] + counts[s] <= bytes.size();
      if (ok)
        coded[r].emplace_back(bytes.begin() + ptrdiff_t(offsets[s]),
                              bytes.begin() + ptrdiff_t(offsets[s] + counts[s]));
    }
    Tiff().Close(part);
    if (!ok || !stream.error.empty()) failed = true;
  });
  if (failed) return false;
  uint32_t strip = 0;
  for (auto& run : coded)
    for (std::vector<uint8_t>& bytes : run) {
      if (Tiff().WriteRawStrip(tif, strip++, bytes.data(), tmsize_t(bytes.size())) < 0)
        return false;
      std::vector<uint8_t>().swap(bytes);
    }
  return strip == strips;
}

bool WriteDirectory(TIFF* tif, const Image& img) {
  const WriteLayout l = LayoutFor(img);
  const uint32_t w = img.GetWidth(), h = img.GetHeight();
  std::vector<uint16_t> map;
  SetPixelTags(tif, img, l, h, map);
  const ImageMetadata& meta = img.GetMetadata();
  if (!meta.icc.empty())
    Tiff().SetField(tif, TIFFTAG_ICCPROFILE, uint32_t(meta.icc.size()), meta.icc.data());
  if (!meta.xmp.empty())
    Tiff().SetField(tif, TIFFTAG_XMLPACKET, uint32_t(meta.xmp.size()), meta.xmp.data());
  // Captions, keywords and copyright: the Photoshop resources as they are, and their IPTC
  // records in the tag readers look at first, padded to whole 4-byte units as it is typed.
  const std::vector<uint8_t> resources = PhotoshopResources(meta);
  std::vector<uint32_t> iptc_units;
  if (!resources.empty()) {
    Tiff().SetField(tif, TIFFTAG_PHOTOSHOP, uint32_t(resources.size()), resources.data());
    const std::vector<uint8_t> iptc = IptcOf(resources);
    iptc_units.resize((iptc.size() + 3) / 4);
    if (!iptc.empty()) {
      std::memcpy(iptc_units.data(), iptc.data(), iptc.size());
      Tiff().SetField(tif, TIFFTAG_RICHTIFFIPTC, uint32_t(iptc_units.size()), iptc_units.data());
    }
  }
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
  const uint32_t rows_per_strip = Tiff().DefaultStripSize(tif, 0);
  Tiff().SetField(tif, TIFFTAG_ROWSPERSTRIP, rows_per_strip);
  const unsigned jobs = g_strip_jobs ? g_strip_jobs.load() : HardwareThreads();
  // Below a few strips a core the threads cost more than they save.
  if (jobs > 1 && rows_per_strip > 0 && h / rows_per_strip >= 2 * jobs) {
    if (!WriteStripsOnAllCores(tif, img, l, rows_per_strip, jobs)) return false;
    return Tiff().WriteDirectory(tif) != 0;
  }
  std::vector<uint8_t> line(size_t{w} * l.spp + 4);
  for (uint32_t row = 0; row < h; ++row) {
    FillLine(img, l, row, line);
    if (Tiff().WriteScanline(tif, line.data(), row, 0) < 0) return false;
  }
  return Tiff().WriteDirectory(tif) != 0;
}

}  // namespace

// Looks for the byte order mark and the version number stored in that order: 42 is classic TIFF,
// 43 is BigTIFF.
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
  MemoryStream stream(data);
  TIFF* tif = Open(stream, "r");
  if (!tif) return Fail(error, Reason(stream, "cannot open the file"));
  bool ok = DecodeDirectory(tif, stream, out, error);
  Tiff().Close(tif);
  return ok;
}

namespace detail {
void SetTiffStripJobs(unsigned jobs) { g_strip_jobs = jobs; }
}  // namespace detail

bool EncodeTiff(const Image& img, std::vector<uint8_t>& out, CodecError& error) {
  out.clear();
  if (std::string why; !LoadTiff(why)) return Fail(error, why);
  MemoryStream stream(out);
  TIFF* tif = Open(stream, "w");
  if (!tif) return Fail(error, Reason(stream, "cannot create the file"));
  bool ok = WriteDirectory(tif, img);
  Tiff().Close(tif);
  if (!ok || !stream.error.empty()) return Fail(error, Reason(stream, "cannot write the file"));
  return true;
}

}  // namespace lorvessan
