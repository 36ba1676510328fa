/*
 * Keeps a picture's pixels, palette and alpha in step with its size and depth, and moves pictures
 * between memory and the codecs. Create or a decode must succeed before the accessors do anything
 * useful; on an empty image they return zero or null, or do nothing. Loading maps a file to
 * Decode, which picks a codec, decodes into a separate image and moves that in. Saving goes
 * through WriteTo and EncodeTo, which return their errors, while Save and Encode wrap them and
 * record the error in the image.
 */
#include "image/image.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>

#include "base/file_io.h"
#include "image/codec.h"
#include "image/codecs/bmp.h"
#include "image/row_bands.h"

namespace lorvessan {

namespace {

// One limit for the whole process, atomic because one thread may change it while others read it.
std::atomic<uint64_t> g_max_pixels{Image::kDefaultMaxPixels};

bool ValidBpp(uint32_t bpp) { return bpp == 1 || bpp == 4 || bpp == 8 || bpp == 24; }

}  // namespace

// Relaxed order is enough: the limit is a lone number that publishes no other data.
uint64_t Image::MaxPixels() { return g_max_pixels.load(std::memory_order_relaxed); }
// The default limit of 2^28 pixels gives 2^31 + 2^26 = 2214592512 bytes.
uint64_t Image::MaxFileBytes() { return MaxPixels() * 8 + (uint64_t{64} << 20); }
void Image::SetMaxPixels(uint64_t pixels) { g_max_pixels.store(pixels, std::memory_order_relaxed); }

void Image::PixelBuffer::CopyFrom(const PixelBuffer& other) {
  // Swapping with an empty temporary frees the old block first, so resize has no old pixels to
  // carry over and the two blocks are not held at once.
  if (other.size() > capacity()) Base().swap(*this);  // fresh zero pages, never touched twice
  resize(other.size());  // keeps the bytes it finds: each one is written next
  // A large picture's copy, and the faulting in of its fresh pages, runs on every core.
  CopyInBands(data(), other.data(), other.size());
}

// Rounds the row's bits up to whole 32-bit words: 5 pixels at 24 bpp are 120 bits, (120 + 31) / 32
// = 4 words, 16 bytes. The two upper bounds keep the product within 64 bits.
uint64_t Image::RowStride(uint64_t width, uint32_t bpp) {
  if (width > 0xFFFFFFFFull || bpp == 0 || bpp > 32) return 0;
  return ((width * bpp + 31) / 32) * 4;
}

// Both refusals come before any field changes, so a refused call leaves the earlier picture
// intact. Success drops the alpha layer but keeps the metadata and JPEG quality.
bool Image::Create(uint32_t width, uint32_t height, uint32_t bpp, int type) {
  if (!ValidBpp(bpp)) {
    SetLastError("Unsupported bit depth " + std::to_string(bpp));
    return false;
  }
  if (std::string why; !CheckImageSize(width, height, bpp, why)) {
    SetLastError("Image: " + why);
    return false;
  }
  uint64_t stride = RowStride(width, bpp);
  width_ = width;
  height_ = height;
  bpp_ = bpp;
  eff_width_ = static_cast<uint32_t>(stride);
  type_ = type;
  bits_ = PixelBuffer(static_cast<size_t>(stride * height));  // fresh memory, all zero
  alpha_.clear();
  palette_.clear();
  // Reads bpp_, so it must follow the assignment above. At 24 bpp the palette stays empty, which
  // is how IsIndexed tells the two kinds apart.
  if (bpp <= 8) SetGrayPalette();
  return true;
}

// The type and JPEG quality survive; Decode relies on the latter to carry the quality over to the
// new picture.
void Image::Destroy() {
  width_ = height_ = bpp_ = eff_width_ = 0;
  bits_.clear();
  bits_.shrink_to_fit();
  palette_.clear();
  alpha_.clear();
  alpha_.shrink_to_fit();
  metadata_ = ImageMetadata();
}

// 40 is the size of a BITMAPINFOHEADER; alpha is not counted. A 10 x 10 image at 8 bpp gives 40 +
// 12 * 10 + 4 * 256 = 1184. Sizes past 32 bits are clamped, not wrapped.
uint32_t Image::GetSize() const {
  uint64_t size = 40 + uint64_t{eff_width_} * height_ + 4 * uint64_t{palette_.size()};
  return static_cast<uint32_t>(std::min<uint64_t>(size, 0xFFFFFFFFull));
}

// Returns a single bit, not a combination: with an alpha layer the answer no longer tells palette
// from true colour.
int Image::GetColorType() const {
  if (!IsValid()) return 0;
  if (AlphaIsValid()) return kColorTypeAlpha;
  return bpp_ > 8 ? kColorTypeColor : kColorTypePalette;
}

// Needs 256 entries, so the grey ramps of 1 and 4 bpp images answer false.
bool Image::IsGrayScale() const {
  if (palette_.size() != 256) return false;
  for (uint32_t i = 0; i < 256; ++i) {
    const RGBQuad& c = palette_[i];
    if (c.rgbRed != i || c.rgbGreen != i || c.rgbBlue != i) return false;
  }
  return true;
}

uint8_t* Image::GetBits(uint32_t row) {
  if (!IsValid() || row >= height_) return nullptr;
  return bits_.data() + size_t{row} * eff_width_;
}

const uint8_t* Image::GetBits(uint32_t row) const {
  if (!IsValid() || row >= height_) return nullptr;
  return bits_.data() + size_t{row} * eff_width_;
}

void Image::SetPalette(const std::vector<RGBQuad>& palette) {
  if (bpp_ == 0 || bpp_ > 8) return;
  size_t n = size_t{1} << bpp_;
  palette_.assign(n, RGBQuad{});
  std::copy_n(palette.begin(), std::min(n, palette.size()), palette_.begin());
  // Equality of RGBQuad includes this byte, so zeroing it lets entries compare by colour alone.
  for (RGBQuad& c : palette_) c.rgbReserved = 0;
}

void Image::SetGrayPalette() {
  if (bpp_ == 0 || bpp_ > 8) return;
  size_t n = size_t{1} << bpp_;
  palette_.resize(n);
  for (size_t i = 0; i < n; ++i) {
    // Spreads the levels evenly from 0 to 255: at 4 bpp entry 3 is 3 * 255 / 15 = 51, and at 8 bpp
    // each entry equals its index.
    uint8_t v = static_cast<uint8_t>(n == 1 ? 0 : i * 255 / (n - 1));
    palette_[i] = RGBQuad{v, v, v, 0};
  }
}

RGBQuad Image::GetPaletteColor(uint32_t index) const {
  return index < palette_.size() ? palette_[index] : RGBQuad{};
}

// Compares squared distances, which order the same as true ones. The strict comparison gives ties
// to the lowest index; an empty palette yields 0.
uint8_t Image::GetNearestIndex(RGBQuad color) const {
  uint32_t best = 0;
  int64_t best_distance = INT64_MAX;
  for (uint32_t i = 0; i < palette_.size(); ++i) {
    const RGBQuad& p = palette_[i];
    int64_t dr = int{p.rgbRed} - color.rgbRed;
    int64_t dg = int{p.rgbGreen} - color.rgbGreen;
    int64_t db = int{p.rgbBlue} - color.rgbBlue;
    int64_t d = dr * dr + dg * dg + db * db;
    if (d < best_distance) {
      best_distance = d;
      best = i;
      if (d == 0) break;
    }
  }
  return static_cast<uint8_t>(best);
}

uint8_t Image::GetPixelIndex(int32_t x, int32_t y) const {
  if (!IsValid() || bpp_ > 8 || x < 0 || y < 0 || uint32_t(x) >= width_ || uint32_t(y) >= height_)
    return 0;
  const uint8_t* row = bits_.data() + size_t(y) * eff_width_;
  switch (bpp_) {
    case 8:
      return row[x];
    case 4:
      // The left pixel of a pair is in the high nibble: x = 5 reads the low nibble of byte 2.
      return (x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4);
    default:
      // The leftmost pixel is the top bit: x = 10 reads byte 1, shifted right by 7 - 2 = 5.
      return (row[x >> 3] >> (7 - (x & 7))) & 1;
  }
}

// Index bits beyond the depth are dropped, and neighbours sharing the byte keep their values.
void Image::SetPixelIndex(int32_t x, int32_t y, uint8_t index) {
  if (!IsValid() || bpp_ > 8 || x < 0 || y < 0 || uint32_t(x) >= width_ || uint32_t(y) >= height_)
    return;
  uint8_t* row = bits_.data() + size_t(y) * eff_width_;
  switch (bpp_) {
    case 8:
      row[x] = index;
      break;
    case 4: {
      uint8_t& b = row[x >> 1];
      b = (x & 1) ? uint8_t((b & 0xF0) | (index & 0x0F)) : uint8_t((b & 0x0F) | (index << 4));
      break;
    }
    default: {
      uint8_t mask = uint8_t(0x80 >> (x & 7));
      row[x >> 3] = (index & 1) ? uint8_t(row[x >> 3] | mask) : uint8_t(row[x >> 3] & ~mask);
    }
  }
}

RGBQuad Image::GetPixelColor(int32_t x, int32_t y, bool with_alpha) const {
  RGBQuad c{};
  if (!IsValid() || x < 0 || y < 0 || uint32_t(x) >= width_ || uint32_t(y) >= height_) return c;
  if (bpp_ <= 8) {
    c = GetPaletteColor(GetPixelIndex(x, y));
  } else {
    const uint8_t* p = bits_.data() + size_t(y) * eff_width_ + size_t(x) * 3;
    c = RGBQuad{p[0], p[1], p[2], 0};
  }
  // Without an alpha layer this is 0, the same as a fully transparent pixel; AlphaIsValid tells
  // them apart.
  c.rgbReserved = (with_alpha && AlphaIsValid()) ? AlphaGet(x, y) : 0;
  return c;
}

// On an indexed image each call searches the palette. Alpha is stored only if the layer already
// exists; none is created here.
void Image::SetPixelColor(int32_t x, int32_t y, RGBQuad color, bool set_alpha) {
  if (!IsValid() || x < 0 || y < 0 || uint32_t(x) >= width_ || uint32_t(y) >= height_) return;
  if (bpp_ <= 8) {
    SetPixelIndex(x, y, GetNearestIndex(color));
  } else {
    uint8_t* p = bits_.data() + size_t(y) * eff_width_ + size_t(x) * 3;
    p[0] = color.rgbBlue;
    p[1] = color.rgbGreen;
    p[2] = color.rgbRed;
  }
  if (set_alpha && AlphaIsValid()) AlphaSet(x, y, color.rgbReserved);
}

bool Image::AlphaCreate() {
  if (!IsValid()) return false;
  // An existing layer keeps its values, so repeated calls do no harm.
  if (alpha_.empty()) alpha_.assign(size_t{width_} * height_, 255);
  return true;
}

void Image::AlphaSet(uint8_t level) { std::fill(alpha_.begin(), alpha_.end(), level); }

void Image::AlphaSet(int32_t x, int32_t y, uint8_t level) {
  if (alpha_.empty() || x < 0 || y < 0 || uint32_t(x) >= width_ || uint32_t(y) >= height_) return;
  // Alpha rows have no padding, so the step is width_, not eff_width_.
  alpha_[size_t(y) * width_ + size_t(x)] = level;
}

uint8_t Image::AlphaGet(int32_t x, int32_t y) const {
  if (alpha_.empty() || x < 0 || y < 0 || uint32_t(x) >= width_ || uint32_t(y) >= height_) return 0;
  return alpha_[size_t(y) * width_ + size_t(x)];
}

// The pointer holds only until the layer is deleted, replaced or freed.
uint8_t* Image::AlphaGetPointer(int32_t x, int32_t y) {
  if (alpha_.empty() || x < 0 || y < 0 || uint32_t(x) >= width_ || uint32_t(y) >= height_)
    return nullptr;
  return alpha_.data() + size_t(y) * width_ + size_t(x);
}

bool Image::Copy(const Image& src, bool copy_pixels, bool /*copy_selection*/, bool copy_alpha) {
  // Without this, copying an image onto itself with copy_pixels false would wipe its own pixels.
  if (this == &src) return true;
  width_ = src.width_;
  height_ = src.height_;
  bpp_ = src.bpp_;
  eff_width_ = src.eff_width_;
  type_ = src.type_;
  jpeg_quality_ = src.jpeg_quality_;
  palette_ = src.palette_;
  metadata_ = src.metadata_;
  if (copy_pixels) {
    bits_ = src.bits_;
  } else {
    // The buffer keeps the source's size, so the copy of a valid image is valid too.
    bits_.assign(src.bits_.size(), 0);
  }
  if (copy_alpha) {
    alpha_ = src.alpha_;
  } else {
    alpha_.clear();
  }
  last_error_ = src.last_error_;
  return true;
}

// Asking for the current depth succeeds whatever it is. The alpha layer needs no change, since its
// size depends on width and height alone.
bool Image::IncreaseBpp(uint32_t bpp) {
  if (!IsValid()) return false;
  if (bpp_ == bpp) return true;
  if (bpp != 24 || bpp_ > 8) {
    SetLastError("Only indexed images can be raised to 24 bits per pixel");
    return false;
  }
  uint64_t stride = RowStride(width_, 24);
  PixelBuffer out(static_cast<size_t>(stride * height_));
  // Black past the palette's end, as GetPaletteColor gives it.
  std::array<RGBQuad, 256> colour_of{};
  for (uint32_t i = 0; i < 256; ++i) colour_of[i] = GetPaletteColor(i);
  // Each row writes only its own part of out and otherwise just reads, so bands need no locking.
  // GetBits and GetPixelIndex still use the old depth and stride, so the fields may change only
  // after the loop.
  ForEachRowBand(height_, width_, [&](uint32_t first, uint32_t end) {
    for (uint32_t y = first; y < end; ++y) {
      uint8_t* dst = out.data() + size_t(y) * stride;
      const uint8_t* row = GetBits(y);
      for (uint32_t x = 0; x < width_; ++x) {
        const RGBQuad c = colour_of[bpp_ == 8 ? row[x] : GetPixelIndex(int32_t(x), int32_t(y))];
        dst[3 * x] = c.rgbBlue;
        dst[3 * x + 1] = c.rgbGreen;
        dst[3 * x + 2] = c.rgbRed;
      }
    }
  });
  bits_ = std::move(out);
  bpp_ = 24;
  eff_width_ = static_cast<uint32_t>(stride);
  palette_.clear();
  return true;
}

bool Image::Load(const std::string& path, int format) {
  FileView file;
  std::string error;
  // A file can hold at most a few bytes per pixel of the largest image we accept, plus slack
  // for metadata; refusing larger files early keeps a huge input from exhausting memory.
  if (!file.Open(path, error, MaxFileBytes())) {
    // Empties the image here as well, since Decode, which otherwise does so, is not reached.
    Destroy();
    SetLastError(error);
    return false;
  }
  return Decode(file.Bytes().data(), file.Bytes().size(), format);
}

bool Image::Decode(const uint8_t* data, size_t size, int format) {
  // Frees the old picture before the new one is allocated. The input must therefore not point into
  // this image's own pixels or metadata.
  Destroy();
  std::span<const uint8_t> bytes(data, size);
  const Codec* codec = format == kFormatUnknown ? DetectCodec(bytes) : FindCodec(format);
  if (codec == nullptr || codec->decode == nullptr) {
    SetLastError(format == kFormatUnknown ? "Unknown file format"
                                          : "Unsupported format " + std::to_string(format));
    return false;
  }
  // A codec that fails halfway leaves its partial result here, and this image stays empty.
  Image decoded;
  if (!DecodeWith(*codec, bytes, decoded)) {
    SetLastError(decoded.GetLastError());
    return false;
  }
  decoded.type_ = codec->format;
  // The move below replaces every field, so the caller's quality setting has to be handed over
  // first.
  decoded.jpeg_quality_ = jpeg_quality_;
  *this = std::move(decoded);
  // The move also brought in whatever last error the decoded image held.
  last_error_.clear();
  return true;
}

Result<std::vector<uint8_t>> Image::EncodeTo(int format) const {
  if (!IsValid()) return Error{ErrorKind::kFormat, "The image is empty"};
  const Codec* codec = FindCodec(format);
  if (codec == nullptr || codec->encode == nullptr)
    return Error{ErrorKind::kFormat, "Unsupported format " + std::to_string(format)};
  std::vector<uint8_t> out;
  std::string error;
  if (!EncodeWith(*codec, *this, out, error)) return Error{ErrorKind::kFormat, error};
  return out;
}

Result<void> Image::WriteTo(const std::string& path, int format) const {
  std::vector<uint8_t> data;
  std::string error;
  // A plain bitmap is its header followed by our own buffer: write both without a joined copy.
  if (format == kFormatBmp && IsValid() && BmpHeaderForBuffer(*this, data)) {
    // The second part points straight at the pixel buffer, which works because its rows already
    // have a bitmap's order and padding.
    std::span<const uint8_t> parts[] = {data, {bits_.data(), bits_.size()}};
    if (!WriteFileAtomic(path, parts, error)) return Error{ErrorKind::kIo, error};
    return {};
  }
  // An encoding error returns from here, before the target path is touched.
  data = TRY(EncodeTo(format));
  if (!WriteFileAtomic(path, data, error)) return Error{ErrorKind::kIo, error};
  return {};
}

// On failure out is left empty, not with its former bytes.
bool Image::Encode(std::vector<uint8_t>& out, int format) const {
  out.clear();
  Result<std::vector<uint8_t>> encoded = EncodeTo(format);
  if (!encoded) {
    SetLastError(encoded.message());
    return false;
  }
  out = encoded.release_value();
  return true;
}

// Writes the mutable last error despite being const, so threads sharing one image should call
// WriteTo instead.
bool Image::Save(const std::string& path, int format) const {
  const Result<void> written = WriteTo(path, format);
  if (!written) SetLastError(written.message());
  return written.ok();
}

}  // namespace lorvessan
