#include "image/codecs/jp2.h"

#include <openjpeg.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>

#include "image/byte_reader.h"
#include "image/codec.h"
#include "image/memory_stream.h"

namespace lorvessan {

namespace {

constexpr uint8_t kJp2Signature[12] = {0, 0, 0, 12, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
constexpr uint8_t kCodestreamSignature[4] = {0xFF, 0x4F, 0xFF, 0x51};

// OpenJPEG's stream callbacks over a memory file: a read at the end returns -1, a skip stops at
// the end of what is read.
OPJ_SIZE_T ReadProc(void* buf, OPJ_SIZE_T n, void* user) {
  auto* s = static_cast<MemoryStream*>(user);
  if (s->Pos() >= s->Size()) return OPJ_SIZE_T(-1);
  return s->Read(buf, n);
}

OPJ_SIZE_T WriteProc(void* buf, OPJ_SIZE_T n, void* user) {
  return static_cast<MemoryStream*>(user)->Write(buf, n) ? n : OPJ_SIZE_T(-1);
}

OPJ_OFF_T SkipProc(OPJ_OFF_T n, void* user) {
  auto* s = static_cast<MemoryStream*>(user);
  if (n < 0 && uint64_t(-n) > s->Pos()) return -1;
  uint64_t target = s->Pos() + uint64_t(n);
  if (!s->Writing() && target > s->Size()) target = s->Size();
  const OPJ_OFF_T moved = OPJ_OFF_T(target) - OPJ_OFF_T(s->Pos());
  s->Seek(target);
  return moved;
}

OPJ_BOOL SeekProc(OPJ_OFF_T pos, void* user) {
  return pos >= 0 && static_cast<MemoryStream*>(user)->Seek(uint64_t(pos)) ? OPJ_TRUE : OPJ_FALSE;
}

void OnError(const char* msg, void* user) {
  auto* s = static_cast<MemoryStream*>(user);
  if (!s->error.empty() || !msg) return;
  s->error = msg;
  while (!s->error.empty() && (s->error.back() == '\n' || s->error.back() == ' '))
    s->error.pop_back();
}

void OnQuiet(const char*, void*) {}

void InstallHandlers(opj_codec_t* codec, MemoryStream& stream) {
  opj_set_error_handler(codec, OnError, &stream);
  opj_set_warning_handler(codec, OnQuiet, &stream);
  opj_set_info_handler(codec, OnQuiet, &stream);
}

opj_stream_t* MakeStream(MemoryStream& stream) {
  const bool input = !stream.Writing();
  opj_stream_t* s = opj_stream_create(size_t{1} << 16, input ? OPJ_TRUE : OPJ_FALSE);
  if (!s) return nullptr;
  if (input) {
    opj_stream_set_read_function(s, ReadProc);
  } else {
    opj_stream_set_write_function(s, WriteProc);
  }
  opj_stream_set_skip_function(s, SkipProc);
  opj_stream_set_seek_function(s, SeekProc);
  opj_stream_set_user_data(s, &stream, nullptr);
  if (input) opj_stream_set_user_data_length(s, stream.Size());
  return s;
}

// Rounds up, so 101 / 2 gives 51. The sum is taken in 64 bits so that a near UINT32_MAX cannot
// wrap; b must not be 0.
uint32_t CeilDiv(uint32_t a, uint32_t b) { return uint32_t((uint64_t{a} + b - 1) / b); }

// The picture is as large as its finest component: when every component is subsampled (a
// writer's -s 2,2), the reference grid is larger than any of them.
struct PictureGrid {
  uint32_t dx = 1, dy = 1;  // reference-grid steps between picture pixels
  uint32_t x0 = 0, y0 = 0;  // the first pixel, in picture pixels
  uint32_t width = 0, height = 0;
};

// Takes the smallest step in each direction. With x0 = 0 and x1 = 101, steps of 1, 2 and 2 give a
// width of 101, but 2, 2 and 2 give 51. A step of 0 counts as 1 to keep CeilDiv's divisor valid.
// count must be at least 1, which Decode ensures by refusing images without components.
PictureGrid GridOf(const opj_image_t& image, uint32_t count) {
  PictureGrid g;
  g.dx = g.dy = UINT32_MAX;
  for (uint32_t c = 0; c < count; ++c) {
    g.dx = std::min(g.dx, std::max(image.comps[c].dx, 1u));
    g.dy = std::min(g.dy, std::max(image.comps[c].dy, 1u));
  }
  g.x0 = CeilDiv(image.x0, g.dx);
  g.y0 = CeilDiv(image.y0, g.dy);
  g.width = CeilDiv(image.x1, g.dx) - g.x0;
  g.height = CeilDiv(image.y1, g.dy) - g.y0;
  return g;
}

// The sample of component c under picture pixel (x, y), top-down, scaled to 0..255.
class Sampler {
 public:
  // Refers to the component without copying it, so the OpenJPEG image must outlive the sampler.
  Sampler(const opj_image_t& image, uint32_t c, const PictureGrid& grid)
      : comp_(image.comps[c]), grid_(grid) {}
  // Has to hold before At is called: At divides by dx and dy, clamps to w - 1 and h - 1, and
  // shifts by the precision.
  bool Valid() const {
    return comp_.data && comp_.w > 0 && comp_.h > 0 && comp_.dx > 0 && comp_.dy > 0 &&
           comp_.prec >= 1 && comp_.prec <= 31;
  }
  int At(uint32_t x, uint32_t y) const {
    uint64_t rx = (uint64_t{grid_.x0} + x) * grid_.dx, ry = (uint64_t{grid_.y0} + y) * grid_.dy;
    // Goes from picture pixel to reference grid to component sample, without interpolation: at
    // picture step 1 and component step 2, pixels 4 and 5 both use sample 2.
    int64_t cx = int64_t(rx / comp_.dx) - int64_t(comp_.x0);
    int64_t cy = int64_t(ry / comp_.dy) - int64_t(comp_.y0);
    // The component's origin is rounded up but the division above rounds down, so the first pixel
    // can fall before it: rx = 1, dx = 2 and component x0 = 1 give -1, which becomes 0.
    cx = std::clamp<int64_t>(cx, 0, int64_t(comp_.w) - 1);
    cy = std::clamp<int64_t>(cy, 0, int64_t(comp_.h) - 1);
    int64_t v = comp_.data[size_t(cy) * comp_.w + size_t(cx)];
    // Signed samples are centred on zero; at 8 bits this moves -128..127 to 0..255.
    if (comp_.sgnd) v += int64_t{1} << (comp_.prec - 1);
    if (comp_.prec > 8) {
      // Deep samples drop their low bits (12-bit 4095 becomes 255); shallow ones are stretched so
      // that their maximum reaches 255 (4-bit 7 becomes 119).
      v >>= (comp_.prec - 8);
    } else if (comp_.prec < 8) {
      v = v * 255 / ((int64_t{1} << comp_.prec) - 1);
    }
    return int(std::clamp<int64_t>(v, 0, 255));
  }

 private:
  const opj_image_comp_t& comp_;
  PictureGrid grid_;
};

uint8_t Clamp(double v) { return uint8_t(std::clamp(std::lround(v), 0L, 255L)); }

// How the components become our pixels.
struct PixelPlan {
  bool grey = false, cmyk = false, ycc = false, alpha = false;
};

PixelPlan PlanOf(const opj_image_t& image) {
  const uint32_t n = image.numcomps;
  PixelPlan p;
  p.grey = n < 3;
  p.cmyk = n >= 4 && image.color_space == OPJ_CLRSPC_CMYK;
  p.ycc = !p.grey && image.color_space == OPJ_CLRSPC_SYCC;
  p.alpha = p.grey ? n == 2 : (n >= 4 && !p.cmyk);
  return p;
}

bool CreatePicture(const PixelPlan& plan, uint32_t w, uint32_t h, Image& out, CodecError& error) {
  if (!out.Create(w, h, plan.grey ? 8 : 24, kFormatJp2)) return Fail(error, out.GetLastError());
  if (plan.alpha) out.AlphaCreate();
  return true;
}

// Fills the picture rows that image holds (all of them, or one band), from top-down row top.
bool FillRows(const opj_image_t& image, const PixelPlan& plan, uint32_t top, Image& out,
              CodecError& error) {
  uint32_t n = image.numcomps;
  std::vector<Sampler> comps;
  PictureGrid grid = GridOf(image, std::min(n, 4u));
  for (uint32_t c = 0; c < n && c < 4; ++c) {
    comps.emplace_back(image, c, grid);
    if (!comps.back().Valid()) return Fail(error, "invalid component");
  }
  const uint32_t w = std::min(grid.width, out.GetWidth());
  const uint32_t h = std::min(grid.height, out.GetHeight() - std::min(top, out.GetHeight()));
  const bool grey = plan.grey, cmyk = plan.cmyk, ycc = plan.ycc, alpha = plan.alpha;
  for (uint32_t y = 0; y < h; ++y) {
    uint32_t r = out.GetHeight() - 1 - (top + y);  // rows are stored bottom-up
    uint8_t* dst = out.GetBits(r);
    uint8_t* a = alpha ? out.AlphaGetPointer(0, int32_t(r)) : nullptr;
    for (uint32_t x = 0; x < w; ++x) {
      if (grey) {
        dst[x] = uint8_t(comps[0].At(x, y));
        if (a) a[x] = uint8_t(comps[1].At(x, y));
        continue;
      }
      int c0 = comps[0].At(x, y), c1 = comps[1].At(x, y), c2 = comps[2].At(x, y);
      uint8_t red, green, blue;
      if (ycc) {
        red = Clamp(c0 + 1.402 * (c2 - 128));
        green = Clamp(c0 - 0.344136 * (c1 - 128) - 0.714136 * (c2 - 128));
        blue = Clamp(c0 + 1.772 * (c1 - 128));
      } else if (cmyk) {
        int k = 255 - comps[3].At(x, y);
        red = uint8_t((255 - c0) * k / 255);
        green = uint8_t((255 - c1) * k / 255);
        blue = uint8_t((255 - c2) * k / 255);
      } else {
        red = uint8_t(c0);
        green = uint8_t(c1);
        blue = uint8_t(c2);
      }
      dst[3 * x] = blue;
      dst[3 * x + 1] = green;
      dst[3 * x + 2] = red;
      if (a) a[x] = uint8_t(comps[3].At(x, y));
    }
  }
  return true;
}

bool BuildImage(const opj_image_t& image, Image& out, CodecError& error) {
  const PixelPlan plan = PlanOf(image);
  const PictureGrid grid = GridOf(image, std::min(image.numcomps, 4u));
  return CreatePicture(plan, grid.width, grid.height, out, error) &&
         FillRows(image, plan, 0, out, error);
}

// OpenJPEG sets up every tile, and every component of each, while it reads the header (some
// kilobytes apiece), before its caller sees the size; more than this many are refused first.
constexpr uint64_t kMaxTileComponents = 16384;

// The codestream of a boxed file: the contents of its first contiguous-codestream box.
std::span<const uint8_t> Codestream(std::span<const uint8_t> data) {
  ByteReader r(data);
  while (r.Remaining() >= 8) {
    const size_t start = r.Pos();
    uint32_t length = 0, type = 0;
    r.U32BE(length);
    r.U32BE(type);
    uint64_t size = length;
    if (length == 1) {
      uint32_t high = 0, low = 0;
      if (!r.U32BE(high) || !r.U32BE(low)) return {};
      size = uint64_t{high} << 32 | low;
    } else if (length == 0) {
      size = data.size() - start;
    }
    const size_t header = r.Pos() - start;
    if (size < header || size > data.size() - start) return {};
    if (type == 0x6A703263) return data.subspan(r.Pos(), size_t(size) - header);  // 'jp2c'
    r.Seek(start + size_t(size));
  }
  return {};
}

// The size, components and tiles that the codestream's SIZ marker declares, checked against
// the limits before OpenJPEG reads it. A header we cannot read is left to OpenJPEG to refuse.
bool CheckDeclaredSize(std::span<const uint8_t> data, bool boxed, CodecError& error) {
  ByteReader r(boxed ? Codestream(data) : data);
  uint16_t soc = 0, siz = 0, length = 0, capabilities = 0, components = 0;
  uint32_t x1 = 0, y1 = 0, x0 = 0, y0 = 0, tile_w = 0, tile_h = 0, tile_x0 = 0, tile_y0 = 0;
  if (!r.U16BE(soc) || !r.U16BE(siz) || soc != 0xFF4F || siz != 0xFF51 || !r.U16BE(length) ||
      !r.U16BE(capabilities) || !r.U32BE(x1) || !r.U32BE(y1) || !r.U32BE(x0) || !r.U32BE(y0) ||
      !r.U32BE(tile_w) || !r.U32BE(tile_h) || !r.U32BE(tile_x0) || !r.U32BE(tile_y0) ||
      !r.U16BE(components))
    return true;
  if (x1 <= x0 || y1 <= y0 || tile_w == 0 || tile_h == 0 || tile_x0 > x0 || tile_y0 > y0 ||
      components == 0)
    return true;
  const uint64_t width = x1 - x0, height = y1 - y0;
  // OpenJPEG holds every sample of every component as 32 bits.
  if (!CheckImageSize(width, height, 32, error.why) ||
      !CheckSampleSize(width, height, components, 32, error.why))
    return false;
  const uint64_t tiles = ((uint64_t{x1} - tile_x0 + tile_w - 1) / tile_w) *
                         ((uint64_t{y1} - tile_y0 + tile_h - 1) / tile_h);
  if (tiles * components > kMaxTileComponents)
    return Fail(error, std::to_string(tiles) + " tiles of " + std::to_string(components) +
                           " components: more than " + std::to_string(kMaxTileComponents) +
                           " tile components are not supported");
  return true;
}

// An open codestream: OpenJPEG's codec and stream over the file, and the image of its header.
class Reader {
 public:
  Reader(std::span<const uint8_t> data, bool boxed) : boxed_(boxed), src_(data) {}
  ~Reader() {
    if (image_) opj_image_destroy(image_);
    if (stream_) opj_stream_destroy(stream_);
    if (codec_) opj_destroy_codec(codec_);
  }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  /// Reads the header; false with the fault in error.
  bool Open(CodecError& error) {
    codec_ = opj_create_decompress(boxed_ ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
    stream_ = codec_ ? MakeStream(src_) : nullptr;
    if (!codec_ || !stream_) return Fail(error, "out of memory");
    InstallHandlers(codec_, src_);
    opj_dparameters_t params;
    opj_set_default_decoder_parameters(&params);
    if (!opj_setup_decoder(codec_, &params)) return Fail(error, Or("setup failed"));
    if (!opj_read_header(stream_, codec_, &image_) || !image_)
      return Fail(error, Or("invalid header"));
    return true;
  }
  /// Decodes the picture, or only reference-grid rows y0 to y1 when y1 > y0.
  bool Decode(uint32_t y0, uint32_t y1, CodecError& error) {
    if (y1 > y0 && !opj_set_decode_area(codec_, image_, OPJ_INT32(image_->x0), OPJ_INT32(y0),
                                        OPJ_INT32(image_->x1), OPJ_INT32(y1)))
      return Fail(error, Or("cannot decode the pixels"));
    if (!opj_decode(codec_, stream_, image_) || !opj_end_decompress(codec_, stream_))
      return Fail(error, Or("cannot decode the pixels"));
    return true;
  }
  const opj_image_t& Image() const { return *image_; }

 private:
  std::string Or(const char* fallback) const { return src_.error.empty() ? fallback : src_.error; }

  bool boxed_;
  MemoryStream src_;
  opj_codec_t* codec_ = nullptr;
  opj_stream_t* stream_ = nullptr;
  opj_image_t* image_ = nullptr;
};

// OpenJPEG holds every sample as 32 bits. A picture whose samples take more than this is
// decoded in bands of rows, each from a fresh read of the header, so that only one band of
// 32-bit samples is held beside our own pixels.
constexpr uint64_t kWholeDecodeBytes = uint64_t{64} << 20;
std::atomic<uint64_t> band_threshold{kWholeDecodeBytes};

// A colour box's ICC profile; OpenJPEG also puts CIELab parameters there, which lack the
// profile signature.
void KeepProfile(const opj_image_t& image, Image& out) {
  if (image.icc_profile_buf && image.icc_profile_len >= 128 &&
      std::memcmp(image.icc_profile_buf + 36, "acsp", 4) == 0)
    out.GetMetadata().icc.assign(image.icc_profile_buf,
                                 image.icc_profile_buf + image.icc_profile_len);
}

bool DecodeInBands(std::span<const uint8_t> data, bool boxed, std::unique_ptr<Reader> reader,
                   Image& out, CodecError& error) {
  const opj_image_t& first = reader->Image();
  const uint32_t x0 = first.x0, y0 = first.y0, components = first.numcomps;
  const uint32_t width = first.x1 - x0, height = first.y1 - y0;
  const uint64_t row_bytes = uint64_t{width} * components * 4;
  // Bands of whole code-blocks (64 rows at most each), so no block is decoded twice over.
  const uint32_t rows = uint32_t(
      std::min<uint64_t>(height, std::max<uint64_t>(64, band_threshold / row_bytes / 64 * 64)));
  PixelPlan plan;
  for (uint32_t top = 0; top < height; top += rows) {
    if (!reader) {  // each band's memory goes with its reader
      reader = std::make_unique<Reader>(data, boxed);
      if (!reader->Open(error)) return false;
    }
    const uint32_t bottom = std::min(height, top + rows);
    if (!reader->Decode(y0 + top, y0 + bottom, error)) return false;
    const opj_image_t& band = reader->Image();
    if (top == 0) {
      plan = PlanOf(band);
      if (!CreatePicture(plan, width, height, out, error)) return false;
    } else if (band.x0 != x0 || band.numcomps != components || PlanOf(band).grey != plan.grey) {
      return Fail(error, "invalid component");
    }
    if (!FillRows(band, plan, top, out, error)) return false;
    if (bottom == height) KeepProfile(band, out);
    reader.reset();
  }
  return true;
}

bool Decode(std::span<const uint8_t> data, bool boxed, Image& out, CodecError& error) {
  auto reader = std::make_unique<Reader>(data, boxed);
  if (!reader->Open(error)) return false;
  const opj_image_t& image = reader->Image();
  if (image.x1 <= image.x0 || image.y1 <= image.y0 || image.numcomps == 0)
    return Fail(error, "image has no pixels");
  const uint64_t width = image.x1 - image.x0, height = image.y1 - image.y0;
  if (!CheckImageSize(width, height, 32, error.why) ||
      !CheckSampleSize(width, height, image.numcomps, 32, error.why))
    return false;
  bool subsampled = false;
  for (uint32_t c = 0; c < image.numcomps; ++c)
    subsampled = subsampled || image.comps[c].dx != 1 || image.comps[c].dy != 1;
  if (!subsampled && width * height * image.numcomps * 4 > band_threshold)
    return DecodeInBands(data, boxed, std::move(reader), out, error);
  if (!reader->Decode(0, 0, error) || !BuildImage(reader->Image(), out, error)) return false;
  KeepProfile(reader->Image(), out);
  return true;
}

// Fills a new OpenJPEG image with our pixels: one grey or three colour components, plus alpha.
opj_image_t* ToOpenJpeg(const Image& img) {
  // The caller owns the result. Alpha is the last component whatever the colour count, so n runs
  // from 1 (plain grey) to 4 (colour with alpha), which parms has room for.
  uint32_t w = img.GetWidth(), h = img.GetHeight();
  bool grey = img.GetBpp() == 8 && img.IsGrayScale();
  bool alpha = img.AlphaIsValid();
  uint32_t n = (grey ? 1 : 3) + (alpha ? 1 : 0);
  opj_image_cmptparm_t parms[4];
  std::memset(parms, 0, sizeof parms);
  for (uint32_t c = 0; c < n; ++c) {
    parms[c].dx = parms[c].dy = 1;
    parms[c].w = w;
    parms[c].h = h;
    parms[c].prec = 8;
  }
  opj_image_t* image = opj_image_create(n, parms, grey ? OPJ_CLRSPC_GRAY : OPJ_CLRSPC_SRGB);
  if (!image) return nullptr;
  // opj_image_create leaves the picture's extent to its caller; the origin stays at 0, 0.
  image->x1 = w;
  image->y1 = h;
  if (alpha) image->comps[n - 1].alpha = 1;
  // No profile is written: OpenJPEG 2.5 announces it in the colour box but never copies it
  // there (and aborts on an assertion), so a JPEG-2000 file leaves the profile out.
  for (uint32_t y = 0; y < h; ++y) {
    int32_t r = int32_t(h - 1 - y);
    for (uint32_t x = 0; x < w; ++x) {
      size_t i = size_t{y} * w + x;
      RGBQuad c = img.GetPixelColor(int32_t(x), r, true);
      if (grey) {
        image->comps[0].data[i] = c.rgbRed;
      } else {
        image->comps[0].data[i] = c.rgbRed;
        image->comps[1].data[i] = c.rgbGreen;
        image->comps[2].data[i] = c.rgbBlue;
      }
      if (alpha) image->comps[n - 1].data[i] = c.rgbReserved;
    }
  }
  return image;
}

bool Encode(opj_codec_t* codec, opj_image_t* image, opj_stream_t* stream, const Image& img) {
  opj_cparameters_t p;
  opj_set_default_encoder_parameters(&p);
  p.tcp_numlayers = 1;
  p.cp_disto_alloc = 1;
  unsigned quality = img.GetJpegQuality();
  // The reversible transform for every quality, cut at the rate the quality asks for: the
  // irreversible one stops growing where its fixed quantisation is reached (a fraction of the
  // uncompressed size), so qualities from there to 99 all wrote the same bytes. Cut this way
  // a file grows with the quality until it is the lossless file.
  p.irreversible = 0;
  // The rate is a compression ratio: quality 80 gives 1.25, 50 gives 2, and 0 is treated as 1 and
  // gives 100. A rate of 0 means no cut, hence lossless.
  p.tcp_rates[0] = quality >= 100 ? 0 : 100.0f / float(std::max(quality, 1u));
  // The colour transform works on the first three components, so grey with alpha (two components)
  // goes without. For the loop below, a shorter side of 20 allows at most 5 resolutions, as 1 << 4
  // is 16 and 1 << 5 is 32.
  p.tcp_mct = image->numcomps >= 3 ? 1 : 0;
  // Each resolution level halves the picture; small pictures allow fewer levels.
  uint32_t side = std::min(img.GetWidth(), img.GetHeight());
  while (p.numresolution > 1 && (uint32_t{1} << (p.numresolution - 1)) > side) --p.numresolution;
  // The calls must run in this order, and the first failure skips the rest.
  return opj_setup_encoder(codec, &p, image) && opj_start_compress(codec, image, stream) &&
         opj_encode(codec, stream) && opj_end_compress(codec, stream);
}

}  // namespace

bool SniffJp2(std::span<const uint8_t> head) {
  return (head.size() >= 12 && std::memcmp(head.data(), kJp2Signature, 12) == 0) ||
         (head.size() >= 4 && std::memcmp(head.data(), kCodestreamSignature, 4) == 0);
}

bool DecodeJp2(std::span<const uint8_t> data, Image& out, CodecError& error) {
  out.Destroy();
  if (!SniffJp2(data)) return Fail(error, "not a JPEG-2000 file");
  bool boxed = data.size() >= 12 && std::memcmp(data.data(), kJp2Signature, 12) == 0;
  if (!CheckDeclaredSize(data, boxed, error)) return false;
  return Decode(data, boxed, out, error);
}

namespace detail {
void SetJp2BandThreshold(uint64_t bytes) { band_threshold = bytes; }
}  // namespace detail

bool EncodeJp2(const Image& img, std::vector<uint8_t>& out, CodecError& error) {
  out.clear();
  MemoryStream dst(out);
  opj_image_t* image = ToOpenJpeg(img);
  opj_codec_t* codec = image ? opj_create_compress(OPJ_CODEC_JP2) : nullptr;
  opj_stream_t* stream = codec ? MakeStream(dst) : nullptr;
  bool ok = false;
  if (stream) {
    InstallHandlers(codec, dst);
    ok = Encode(codec, image, stream, img);
  }
  if (!ok) error.why = dst.error.empty() ? "cannot encode the image" : dst.error;
  if (stream) opj_stream_destroy(stream);
  if (codec) opj_destroy_codec(codec);
  if (image) opj_image_destroy(image);
  return ok;
}

}  // namespace lorvessan
