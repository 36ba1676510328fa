/*
 * Matches image formats to their codecs through one constant table, and runs a codec on the
 * caller's behalf. Lookups scan the table from the top by format id, by name or extension, by
 * path, or by asking each row's sniff about the bytes, and give null when no row matches. The
 * decode and encode wrappers take the row found, call its function pointers, and turn a failure
 * into an emptied result plus a readable message. The remaining functions are helpers for codecs:
 * size limits to check before allocating, and rules for keeping or dropping an alpha layer.
 */
#include "image/codec.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "image/codecs/bmp.h"
#include "image/codecs/gif.h"
#include "image/codecs/jp2.h"
#include "image/codecs/jpeg.h"
#include "image/codecs/png.h"
#include "image/codecs/tiff.h"
#include "image/codecs/ico.h"
#include "image/codecs/pcx.h"
#include "image/codecs/pnm.h"
#include "image/codecs/ras.h"
#include "image/codecs/tga.h"
#include "image/codecs/wbmp.h"
#include "image/codecs/wmf.h"
#include "image/metadata.h"

namespace lorvessan {

namespace {

// Detection tries the rows in this order; formats without a magic number come last.
// NOTE: icons keep transparency as one bit beside a palette, and metafile players draw the
// bitmap at the device's size, so neither counts as keeping every pixel.
constexpr Codec kCodecs[] = {
    {kFormatBmp, "bmp", "BMP", "bmp;dib", SniffBmp, DecodeBmp, EncodeBmp, {}},
    {kFormatGif,
     "gif",
     "GIF",
     "gif",
     SniffGif,
     DecodeGif,
     EncodeGif,
     {PixelLoss::kNone, 256, false, "GIF (*.gif)|*.gif||", ".gif"}},
    {kFormatJpg,
     "jpeg",
     "JPEG",
     "jpg;jpeg;jpe;jfif",
     SniffJpeg,
     DecodeJpeg,
     EncodeJpeg,
     {PixelLoss::kSome, 0, true, "Jpeg (*.jpg;*.jpeg;*.jpe)|*.jpg;*.jpeg;*.jpe||", ".jpg"}},
    {kFormatPng,
     "png",
     "PNG",
     "png",
     SniffPng,
     DecodePng,
     EncodePng,
     {PixelLoss::kNone, 0, false, "PNG (*.png)|*.png||", ".png"}},
    {kFormatTif,
     "tiff",
     "TIFF",
     "tif;tiff",
     SniffTiff,
     DecodeTiff,
     EncodeTiff,
     {PixelLoss::kNone, 0, false, "TIFF (*.tif;*.tiff)|*.tif;*.tiff||", ".tif"}},
    {kFormatJp2,
     "jp2",
     "JPEG-2000",
     "jp2;j2k;jpc;j2c",
     SniffJp2,
     DecodeJp2,
     EncodeJp2,
     {PixelLoss::kBelowFullQuality, 0, true, "Jpeg-2000 (*.jp2;*.jpc;*.pgx)|*.jp2;*.jpc;*.pgx||",
      ".jp2"}},
    {kFormatIco,
     "ico",
     "ICO",
     "ico;cur",
     SniffIco,
     DecodeIco,
     EncodeIco,
     {PixelLoss::kSome, 0, false, "Icon (*.ico)|*.ico||", ".ico"}},
    {kFormatWmf,
     "wmf",
     "WMF",
     "wmf",
     SniffWmf,
     DecodeWmf,
     EncodeWmf,
     {PixelLoss::kSome, 0, false, "WMF (*.wmf)|*.wmf||", ".wmf"}},
    {kFormatRas,
     "ras",
     "RAS",
     "ras;sun",
     SniffRas,
     DecodeRas,
     EncodeRas,
     {PixelLoss::kNone, 0, false, "RAS (*.ras)|*.ras||", ".ras"}},
    {kFormatPcx,
     "pcx",
     "PCX",
     "pcx",
     SniffPcx,
     DecodePcx,
     EncodePcx,
     {PixelLoss::kNone, 0, false, "PCX (*.pcx)|*.pcx||", ".pcx"}},
    {kFormatPnm,
     "pnm",
     "PNM",
     "pnm;ppm;pgm;pbm",
     SniffPnm,
     DecodePnm,
     EncodePnm,
     {PixelLoss::kNone, 0, false, "PNM (*.pnm)|*.pnm||", ".pnm"}},
    // WBMP and TGA have no magic number; their sniffs check header fields. TGA stays last.
    {kFormatWbmp,
     "wbmp",
     "WBMP",
     "wbmp",
     SniffWbmp,
     DecodeWbmp,
     EncodeWbmp,
     {PixelLoss::kNone, 2, false, "Wireless Bitmap (*.wbmp)|*.wbmp||", ".wbmp"}},
    {kFormatTga,
     "tga",
     "TGA",
     "tga;targa",
     SniffTga,
     DecodeTga,
     EncodeTga,
     {PixelLoss::kNone, 0, false, "Targa (*.tga)|*.tga||", ".tga"}},
};

// The lambda takes unsigned char because std::tolower is undefined for negative values, which a
// plain char above 127 can be.
std::string Lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Compares whole entries, so a prefix does not match: in "jpg;jpeg;jpe;jfif" the item "jpe" is
// found at the third entry, while "jp" is not found. The last entry has no semicolon after it;
// semi is then npos, and substr takes all that remains.
bool ListHas(const char* list, const std::string& item) {
  std::string_view rest(list);
  while (!rest.empty()) {
    size_t semi = rest.find(';');
    if (rest.substr(0, semi) == item) return true;
    if (semi == std::string_view::npos) break;
    rest.remove_prefix(semi + 1);
  }
  return false;
}

// The one place a codec's fault becomes a message; fallback serves a codec that gave none.
std::string Message(const Codec& codec, const CodecError& error, const char* fallback) {
  // This comes before the test of why, so an unsuitable image gets this wording even if the codec
  // also gave a reason.
  if (error.unsuitable) return std::string("Can't save this image as ") + codec.display;
  if (error.why.empty()) return std::string(codec.name) + ": " + fallback;
  return std::string(codec.display) + ": " + error.why;
}

}  // namespace

std::span<const Codec> AllCodecs() { return kCodecs; }

// The pointer refers to a row of the static table: it stays valid for the whole run and must not
// be freed.
const Codec* FindCodec(int format) {
  for (const Codec& c : kCodecs)
    if (c.format == format) return &c;
  return nullptr;
}

// Accepts a codec's name or one of its extensions, in either case and with one optional leading
// dot. ".JPG" becomes "jpg", which is not the name "jpeg" but is in that row's extension list. An
// empty name matches no row.
const Codec* FindCodecByName(std::string_view name) {
  std::string key = Lower(name);
  if (!key.empty() && key[0] == '.') key.erase(0, 1);
  for (const Codec& c : kCodecs)
    if (key == c.name || ListHas(c.extensions, key)) return &c;
  return nullptr;
}

const Codec* FindCodecForPath(std::string_view path) {
  size_t slash = path.find_last_of('/');
  size_t dot = path.find_last_of('.');
  // A dot before the last slash belongs to a directory, so "a.b/c" has no extension. The npos test
  // on slash is needed because npos is the largest size_t: without it, dot < slash would hold for
  // a bare "photo.png" and reject it.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
    return nullptr;
  std::string ext = Lower(path.substr(dot + 1));
  for (const Codec& c : kCodecs)
    if (ListHas(c.extensions, ext)) return &c;
  return nullptr;
}

// The first sniff to accept wins, so moving a row can change the codec chosen for the same bytes.
// A match is no promise that decoding succeeds: SniffBmp, for one, looks only at the length and
// two letters.
const Codec* DetectCodec(std::span<const uint8_t> data) {
  for (const Codec& c : kCodecs)
    if (c.sniff && c.sniff(data)) return &c;
  return nullptr;
}

// Success needs both a true return and a valid image. A codec that returns true but leaves the
// image invalid fails here too, with the fallback text if it gave no reason.
bool DecodeWith(const Codec& codec, std::span<const uint8_t> data, Image& out) {
  CodecError error;
  if (codec.decode(data, out, error) && out.IsValid()) {
    // A camera's file gives its resolution in EXIF only; every writer then keeps it.
    TakeExifResolution(out.GetMetadata());
    return true;
  }
  // Discards whatever the codec had built. The message is set afterwards, on the emptied image
  // itself, as there is no separate error argument.
  out.Destroy();
  out.SetLastError(Message(codec, error, "cannot decode"));
  return false;
}

bool EncodeWith(const Codec& codec, const Image& img, std::vector<uint8_t>& out,
                std::string& error) {
  CodecError fault;
  // An invalid image does not reach the codec. Setting why sends it through the same message path,
  // giving for example "PNG: the image is empty".
  if (!img.IsValid()) {
    fault.why = "the image is empty";
  } else if (codec.encode(img, out, fault)) {
    return true;
  }
  // Drops anything the codec wrote before it failed, so a false return always comes with an empty
  // buffer.
  out.clear();
  error = Message(codec, fault, "cannot encode");
  return false;
}

// The order of the tests matters, as each one keeps the arithmetic of the next within range. On
// success why is left untouched.
bool CheckImageSize(uint64_t width, uint64_t height, uint32_t bpp, std::string& why) {
  auto fail = [&](std::string text) {
    why = std::move(text);
    return false;
  };
  if (width == 0 || height == 0) return fail("image has no pixels");
  // With both sides below 2^32, the product in the next test is below 2^64 and cannot wrap to a
  // small number that would pass.
  if (width > 0xFFFFFFFFull || height > 0xFFFFFFFFull) return fail("image dimensions too large");
  if (width * height > Image::MaxPixels())
    return fail("image of " + std::to_string(width) + " x " + std::to_string(height) +
                " pixels exceeds the limit of " + std::to_string(Image::MaxPixels()) + " pixels");
  uint64_t stride = Image::RowStride(width, bpp);
  if (stride == 0 || stride > 0xFFFFFFFFull) return fail("row size too large");
  // The stride and height are both below 2^32 by now, so this product cannot wrap either. The cap
  // is 2^40 bytes, and a buffer of exactly that size still passes.
  if (stride * height > (uint64_t{1} << 40)) return fail("image buffer too large");
  return true;
}

bool CheckSampleSize(uint64_t width, uint64_t height, uint64_t samples, uint64_t bits,
                     std::string& why) {
  // Counts the 32-bit units one pixel takes, rounded up, and shrinks the pixel limit by that
  // factor. Four 8-bit samples give (32 + 31) / 32 = 1, the full limit; three 16-bit samples give
  // (48 + 31) / 32 = 2, half of it. The minimum of 1 prevents a division by zero when there are no
  // samples. The product of width and height is not guarded, so both must already be below 2^32.
  const uint64_t weight = std::max<uint64_t>(1, (samples * bits + 31) / 32);  // both < 2^32
  if (width * height <= Image::MaxPixels() / weight) return true;
  why = "image of " + std::to_string(width) + " x " + std::to_string(height) + " pixels of " +
        std::to_string(samples) + " samples of " + std::to_string(bits) +
        " bits exceeds the limit of " + std::to_string(Image::MaxPixels()) + " pixels";
  return false;
}

// An all-zero plane is taken as an unused channel, since adopting it would make the whole picture
// transparent; a single non-zero value is enough to adopt it all. DecodeBmp passes an empty vector
// when the file has no alpha mask, and the image is then left alone. The values must be one byte
// per pixel, without row padding, starting at image row 0.
void AdoptAlphaUnlessZero(Image& img, const std::vector<uint8_t>& alpha) {
  if (alpha.size() != size_t{img.GetWidth()} * img.GetHeight()) return;
  if (std::all_of(alpha.begin(), alpha.end(), [](uint8_t a) { return a == 0; })) return;
  img.AlphaCreate();
  std::memcpy(img.AlphaGetPointer(0, 0), alpha.data(), alpha.size());
}

// A layer of nothing but 255 has no visible effect but still costs space: EncodeBmpWith, for
// example, writes 32 bits per pixel instead of 24 when a 24-bit image has alpha.
void DropOpaqueAlpha(Image& img) {
  if (!img.AlphaIsValid()) return;
  const uint8_t* a = img.AlphaGetPointer(0, 0);
  const size_t n = size_t{img.GetWidth()} * img.GetHeight();
  if (std::all_of(a, a + n, [](uint8_t v) { return v == 255; })) img.AlphaDelete();
}

}  // namespace lorvessan
