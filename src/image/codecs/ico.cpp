#include "image/codecs/ico.h"

#include <algorithm>

#include "image/byte_reader.h"
#include "image/codec.h"
#include "image/codecs/bmp.h"
#include "image/codecs/dib.h"
#include "image/codecs/png.h"

namespace lorvessan {

namespace {

constexpr size_t kDirHeaderSize = 6;
constexpr size_t kDirEntrySize = 16;
constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

struct Entry {
  std::span<const uint8_t> data;
  bool png = false;
  uint64_t width = 0;
  uint64_t height = 0;
  uint32_t bpp = 0;
};

bool IsPng(std::span<const uint8_t> d) {
  return d.size() >= 8 && std::equal(kPngSignature, kPngSignature + 8, d.begin());
}

// Size and depth of one entry, read from its own header rather than the directory, which
// writers often get wrong.
bool DescribeEntry(Entry& e, CodecError& error) {
  if (e.png) {
    ByteReader r(e.data);
    uint32_t length, type, w, h;
    uint8_t depth;
    if (!r.Skip(8) || !r.U32BE(length) || !r.U32BE(type) || !r.U32BE(w) || !r.U32BE(h) ||
        !r.U8(depth) || type != 0x49484452)
      return Fail(error, "truncated PNG image header");
    e.width = w;
    e.height = h;
    e.bpp = 32;
    return true;
  }
  DibLayout l;
  if (!ReadDibLayout(e.data, l, error)) return false;
  e.width = uint64_t(l.width);
  e.height = uint64_t(l.height < 0 ? -int64_t{l.height} : l.height) / 2;
  e.bpp = l.bpp;
  return true;
}

// The PNG codec's message is kept whole inside ours: "ICO: PNG image: PNG: ...".
bool DecodePngEntry(std::span<const uint8_t> data, Image& out, CodecError& error) {
  const Codec* png = FindCodec(kFormatPng);
  if (png == nullptr || png->decode == nullptr)
    return Fail(error, "PNG-compressed icon images are not supported");
  if (DecodeWith(*png, data, out)) return true;
  return Fail(error, "PNG image: " + out.GetLastError());
}

bool DecodeDibEntry(std::span<const uint8_t> dib, Image& out, CodecError& error) {
  DibLayout l;
  if (!ReadDibLayout(dib, l, error)) return false;
  if (l.compression != kBiRgb && l.compression != kBiBitfields)
    return Fail(error, "unsupported compression in icon image");
  if (l.height < 2) return Fail(error, "invalid icon image height");
  const int32_t height = l.height / 2;
  const uint64_t width = uint64_t(l.width);
  if (!CheckImageSize(width, uint64_t(height), l.bpp <= 8 ? l.bpp : 24, error.why)) return false;
  Image img;
  if (!DecodeDib(dib, l, height, img, error)) return false;

  // The colour image, then the AND mask: one bit a pixel, 1 where the icon is transparent.
  const uint64_t xor_bytes = Image::RowStride(width, l.bpp) * uint64_t(height);
  const uint64_t mask_stride = Image::RowStride(width, 1);
  const uint64_t mask_at = l.pixel_offset + xor_bytes;
  const bool has_mask = mask_at + mask_stride * uint64_t(height) <= dib.size();
  // 32-bit entries often carry an alpha byte of 255 throughout.
  DropOpaqueAlpha(img);
  bool any_alpha = img.AlphaIsValid();
  if (!any_alpha && has_mask) {
    const uint8_t* mask = dib.data() + mask_at;
    for (int32_t y = 0; y < height && !any_alpha; ++y)
      for (uint64_t x = 0; x < width && !any_alpha; ++x)
        any_alpha = (mask[uint64_t(y) * mask_stride + x / 8] >> (7 - x % 8)) & 1;
    if (any_alpha) {
      img.AlphaCreate();
      for (int32_t y = 0; y < height; ++y)
        for (uint64_t x = 0; x < width; ++x)
          if ((mask[uint64_t(y) * mask_stride + x / 8] >> (7 - x % 8)) & 1)
            img.AlphaSet(int32_t(x), y, 0);
    }
  }
  out = std::move(img);
  return true;
}

}  // namespace

bool SniffIco(std::span<const uint8_t> head) {
  if (head.size() < kDirHeaderSize + kDirEntrySize) return false;
  if (head[0] != 0 || head[1] != 0 || (head[2] != 1 && head[2] != 2) || head[3] != 0) return false;
  if (head[4] == 0 && head[5] == 0) return false;
  // The first entry's reserved byte is zero and its data lies past the directory.
  ByteReader r(head.subspan(kDirHeaderSize));
  uint32_t bytes, offset;
  if (!r.Skip(8) || !r.U32LE(bytes) || !r.U32LE(offset)) return false;
  return head[kDirHeaderSize + 3] == 0 && bytes > 0 && offset >= kDirHeaderSize + kDirEntrySize;
}

bool DecodeIco(std::span<const uint8_t> data, Image& out, CodecError& error) {
  ByteReader r(data);
  uint16_t reserved, type, count;
  if (!r.U16LE(reserved) || !r.U16LE(type) || !r.U16LE(count))
    return Fail(error, "truncated header");
  if (reserved != 0 || (type != 1 && type != 2)) return Fail(error, "not an icon file");
  if (count == 0) return Fail(error, "the icon holds no images");
  if (uint64_t{count} * kDirEntrySize > r.Remaining()) return Fail(error, "truncated directory");

  Entry best;
  bool found = false;
  CodecError last_error;
  for (uint16_t i = 0; i < count; ++i) {
    uint32_t bytes, offset;
    if (!r.Skip(8) || !r.U32LE(bytes) || !r.U32LE(offset))
      return Fail(error, "truncated directory");
    if (offset > data.size() || bytes > data.size() - offset || bytes == 0) {
      last_error.why = "image data beyond end of file";
      continue;
    }
    Entry e;
    e.data = data.subspan(offset, bytes);
    e.png = IsPng(e.data);
    if (!DescribeEntry(e, last_error)) continue;
    uint64_t area = e.width * e.height, best_area = best.width * best.height;
    if (!found || area > best_area || (area == best_area && e.bpp > best.bpp)) {
      best = e;
      found = true;
    }
  }
  if (!found) {
    error = last_error;
    return false;
  }
  return best.png ? DecodePngEntry(best.data, out, error) : DecodeDibEntry(best.data, out, error);
}

namespace {

// The one-entry directory before an entry's data.
void PutDirectory(uint32_t width, uint32_t height, uint32_t colors, uint32_t bpp,
                  size_t entry_bytes, std::vector<uint8_t>& out) {
  PutU16LE(out, 0);
  PutU16LE(out, 1);
  PutU16LE(out, 1);
  // A 0 in the directory's size bytes means 256 or more; the entry itself has the real size.
  out.push_back(width >= 256 ? 0 : uint8_t(width));
  out.push_back(height >= 256 ? 0 : uint8_t(height));
  out.push_back(colors >= 256 ? 0 : uint8_t(colors));
  out.push_back(0);
  PutU16LE(out, 1);
  PutU16LE(out, uint16_t(bpp));
  PutU32LE(out, uint32_t(entry_bytes));
  PutU32LE(out, uint32_t(kDirHeaderSize + kDirEntrySize));
}

}  // namespace

bool EncodeIco(const Image& img, std::vector<uint8_t>& out, CodecError& error) {
  // Above 256 pixels other readers take the directory's size for the bitmap's and read noise;
  // a PNG entry carries its own size, as current icon files store their large pictures.
  if (img.GetWidth() > 256 || img.GetHeight() > 256) {
    Image bare(img);
    bare.SetMetadata({});  // an icon carries no camera data
    std::vector<uint8_t> png;
    if (!EncodePng(bare, png, error)) return false;
    if (png.size() > 0xFFFFFFFFull - kDirHeaderSize - kDirEntrySize)
      return Fail(error, "image too large for an icon");
    out.clear();
    PutDirectory(img.GetWidth(), img.GetHeight(), 0, 32, png.size(), out);
    out.insert(out.end(), png.begin(), png.end());
    return true;
  }
  // Bitmap entries hold colour at any depth but transparency only as 32-bit pixels or the
  // one-bit mask, so indexed images with alpha keep their palette and get the mask.
  // Icon readers take the rows and then the mask right after a 40-byte header, so the entry
  // carries no profile, as a PNG entry carries no camera data.
  std::vector<uint8_t> dib;
  if (!EncodeDib(img, BmpWriteOptions{.alpha_mask = false, .profile = false}, dib, error))
    return false;
  const uint32_t width = img.GetWidth();
  const uint32_t height = img.GetHeight();
  if (uint64_t{height} * 2 > 0x7FFFFFFF) return Fail(error, "image too large for an icon");
  const uint64_t mask_stride = Image::RowStride(width, 1);
  const uint64_t mask_bytes = mask_stride * height;
  const uint64_t total = kDirHeaderSize + kDirEntrySize + dib.size() + mask_bytes;
  if (total > 0xFFFFFFFFull) return Fail(error, "image too large for an icon");
  // The stored height counts the colour rows and the mask rows together.
  const uint32_t stored_height = height * 2;
  for (int i = 0; i < 4; ++i) dib[8 + i] = uint8_t(stored_height >> (8 * i));
  uint32_t image_size = uint32_t(dib.size() + mask_bytes - 40 - 4 * uint64_t{img.GetNumColors()});
  for (int i = 0; i < 4; ++i) dib[20 + i] = uint8_t(image_size >> (8 * i));
  size_t mask_at = dib.size();
  dib.resize(size_t(dib.size() + mask_bytes), 0);
  if (img.AlphaIsValid()) {
    for (uint32_t y = 0; y < height; ++y)
      for (uint32_t x = 0; x < width; ++x)
        if (img.AlphaGet(int32_t(x), int32_t(y)) < 128)
          dib[mask_at + size_t(y * mask_stride + x / 8)] |= uint8_t(0x80 >> (x % 8));
  }

  const uint32_t bpp = (img.AlphaIsValid() && img.GetBpp() == 24) ? 32 : img.GetBpp();
  const uint32_t colors = img.GetBpp() <= 8 ? img.GetNumColors() : 0;
  out.clear();
  out.reserve(size_t(total));
  PutDirectory(width, height, colors, bpp, dib.size(), out);
  out.insert(out.end(), dib.begin(), dib.end());
  return true;
}

}  // namespace lorvessan
