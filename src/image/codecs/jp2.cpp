#include "image/codecs/jp2.h"

#include <openjpeg.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "image/codec.h"

namespace lorvessan {

namespace {

constexpr uint8_t kJp2Signature[12] = {0, 0, 0, 12, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
constexpr uint8_t kCodestreamSignature[4] = {0xFF, 0x4F, 0xFF, 0x51};

// A memory file for OpenJPEG's stream callbacks, and the first error its codec reported.
struct Stream {
  std::span<const uint8_t> input;
  std::vector<uint8_t>* output = nullptr;
  uint64_t pos = 0;
  std::string error;
  uint64_t Size() const { return output ? output->size() : input.size(); }
};

OPJ_SIZE_T ReadProc(void* buf, OPJ_SIZE_T n, void* user) {
  auto* s = static_cast<Stream*>(user);
  if (s->pos >= s->input.size()) return OPJ_SIZE_T(-1);
  size_t count = size_t(std::min<uint64_t>(n, s->input.size() - s->pos));
  std::memcpy(buf, s->input.data() + s->pos, count);
  s->pos += count;
  return count;
}

OPJ_SIZE_T WriteProc(void* buf, OPJ_SIZE_T n, void* user) {
  auto* s = static_cast<Stream*>(user);
  if (s->pos + n > s->output->size()) s->output->resize(size_t(s->pos + n));
  std::memcpy(s->output->data() + s->pos, buf, n);
  s->pos += n;
  return n;
}

OPJ_OFF_T SkipProc(OPJ_OFF_T n, void* user) {
  auto* s = static_cast<Stream*>(user);
  if (n < 0 && uint64_t(-n) > s->pos) return -1;
  uint64_t target = s->pos + uint64_t(n);
  if (!s->output && target > s->Size()) target = s->Size();
  OPJ_OFF_T moved = OPJ_OFF_T(target) - OPJ_OFF_T(s->pos);
  s->pos = target;
  return moved;
}

OPJ_BOOL SeekProc(OPJ_OFF_T pos, void* user) {
  auto* s = static_cast<Stream*>(user);
  if (pos < 0 || (!s->output && uint64_t(pos) > s->Size())) return OPJ_FALSE;
  s->pos = uint64_t(pos);
  return OPJ_TRUE;
}

void OnError(const char* msg, void* user) {
  auto* s = static_cast<Stream*>(user);
  if (!s->error.empty() || !msg) return;
  s->error = msg;
  while (!s->error.empty() && (s->error.back() == '\n' || s->error.back() == ' '))
    s->error.pop_back();
}

void OnQuiet(const char*, void*) {}

void InstallHandlers(opj_codec_t* codec, Stream& stream) {
  opj_set_error_handler(codec, OnError, &stream);
  opj_set_warning_handler(codec, OnQuiet, &stream);
  opj_set_info_handler(codec, OnQuiet, &stream);
}

opj_stream_t* MakeStream(Stream& stream, bool input) {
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
  if (input) opj_stream_set_user_data_length(s, stream.input.size());
  return s;
}

uint32_t CeilDiv(uint32_t a, uint32_t b) { return uint32_t((uint64_t{a} + b - 1) / b); }

// The picture is as large as its finest component: when every component is subsampled (a
// writer's -s 2,2), the reference grid is larger than any of them.
struct PictureGrid {
  uint32_t dx = 1, dy = 1;  // reference-grid steps between picture pixels
  uint32_t x0 = 0, y0 = 0;  // the first pixel, in picture pixels
  uint32_t width = 0, height = 0;
};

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
  Sampler(const opj_image_t& image, uint32_t c, const PictureGrid& grid)
      : comp_(image.comps[c]), grid_(grid) {}
  bool Valid() const {
    return comp_.data && comp_.w > 0 && comp_.h > 0 && comp_.dx > 0 && comp_.dy > 0 &&
           comp_.prec >= 1 && comp_.prec <= 31;
  }
  int At(uint32_t x, uint32_t y) const {
    uint64_t rx = (uint64_t{grid_.x0} + x) * grid_.dx, ry = (uint64_t{grid_.y0} + y) * grid_.dy;
    int64_t cx = int64_t(rx / comp_.dx) - int64_t(comp_.x0);
    int64_t cy = int64_t(ry / comp_.dy) - int64_t(comp_.y0);
    cx = std::clamp<int64_t>(cx, 0, int64_t(comp_.w) - 1);
    cy = std::clamp<int64_t>(cy, 0, int64_t(comp_.h) - 1);
    int64_t v = comp_.data[size_t(cy) * comp_.w + size_t(cx)];
    if (comp_.sgnd) v += int64_t{1} << (comp_.prec - 1);
    if (comp_.prec > 8) {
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

bool BuildImage(const opj_image_t& image, Image& out, CodecError& error) {
  uint32_t n = image.numcomps;
  std::vector<Sampler> comps;
  PictureGrid grid = GridOf(image, std::min(n, 4u));
  for (uint32_t c = 0; c < n && c < 4; ++c) {
    comps.emplace_back(image, c, grid);
    if (!comps.back().Valid()) return Fail(error, "invalid component");
  }
  uint32_t w = grid.width, h = grid.height;
  bool grey = n < 3;
  bool cmyk = n >= 4 && image.color_space == OPJ_CLRSPC_CMYK;
  bool ycc = !grey && image.color_space == OPJ_CLRSPC_SYCC;
  bool alpha = grey ? n == 2 : (n >= 4 && !cmyk);
  if (!out.Create(w, h, grey ? 8 : 24, kFormatJp2)) return Fail(error, out.GetLastError());
  if (alpha) out.AlphaCreate();
  for (uint32_t y = 0; y < h; ++y) {
    uint32_t r = h - 1 - y;  // rows are stored bottom-up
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

bool Decode(opj_codec_t* codec, opj_stream_t* stream, Stream& src, opj_image_t*& image, Image& out,
            CodecError& error) {
  opj_dparameters_t params;
  opj_set_default_decoder_parameters(&params);
  if (!opj_setup_decoder(codec, &params))
    return Fail(error, src.error.empty() ? "setup failed" : src.error);
  if (!opj_read_header(stream, codec, &image) || !image)
    return Fail(error, src.error.empty() ? "invalid header" : src.error);
  if (image->x1 <= image->x0 || image->y1 <= image->y0 || image->numcomps == 0)
    return Fail(error, "image has no pixels");
  // OpenJPEG holds every sample of every component as 32 bits.
  if (!CheckImageSize(image->x1 - image->x0, image->y1 - image->y0, 32, error.why) ||
      !CheckSampleSize(image->x1 - image->x0, image->y1 - image->y0, image->numcomps, 32,
                       error.why))
    return false;
  if (!opj_decode(codec, stream, image) || !opj_end_decompress(codec, stream))
    return Fail(error, src.error.empty() ? "cannot decode the pixels" : src.error);
  if (!BuildImage(*image, out, error)) return false;
  // A colour box's ICC profile; OpenJPEG also puts CIELab parameters there, which lack the
  // profile signature.
  if (image->icc_profile_buf && image->icc_profile_len >= 128 &&
      std::memcmp(image->icc_profile_buf + 36, "acsp", 4) == 0)
    out.GetMetadata().icc.assign(image->icc_profile_buf,
                                 image->icc_profile_buf + image->icc_profile_len);
  return true;
}

// Fills a new OpenJPEG image with our pixels: one grey or three colour components, plus alpha.
opj_image_t* ToOpenJpeg(const Image& img) {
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
  p.tcp_rates[0] = quality >= 100 ? 0 : 100.0f / float(std::max(quality, 1u));
  p.tcp_mct = image->numcomps >= 3 ? 1 : 0;
  // Each resolution level halves the picture; small pictures allow fewer levels.
  uint32_t side = std::min(img.GetWidth(), img.GetHeight());
  while (p.numresolution > 1 && (uint32_t{1} << (p.numresolution - 1)) > side) --p.numresolution;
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
  Stream src;
  src.input = data;
  opj_codec_t* codec = opj_create_decompress(boxed ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
  opj_stream_t* stream = codec ? MakeStream(src, true) : nullptr;
  if (!codec || !stream) {
    if (codec) opj_destroy_codec(codec);
    return Fail(error, "out of memory");
  }
  InstallHandlers(codec, src);
  opj_image_t* image = nullptr;
  bool ok = Decode(codec, stream, src, image, out, error);
  if (image) opj_image_destroy(image);
  opj_stream_destroy(stream);
  opj_destroy_codec(codec);
  return ok;
}

bool EncodeJp2(const Image& img, std::vector<uint8_t>& out, CodecError& error) {
  out.clear();
  Stream dst;
  dst.output = &out;
  opj_image_t* image = ToOpenJpeg(img);
  opj_codec_t* codec = image ? opj_create_compress(OPJ_CODEC_JP2) : nullptr;
  opj_stream_t* stream = codec ? MakeStream(dst, false) : nullptr;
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
