#pragma once
// The in-memory raster every subsystem works on. Its byte layout is fixed: the invisible
// marks address the pixel buffer by byte position, so marks made elsewhere read here only
// if rows are bottom-up, padded to 4 bytes, and 24-bit pixels are stored blue, green, red.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "base/memory.h"
#include "base/result.h"

namespace lorvessan {

/// Format identifiers, as stored files and callers use them.
enum ImageFormat : int {
  kFormatUnknown = 0,  // with Load: detect from the content
  kFormatBmp = 1,
  kFormatGif = 2,
  kFormatJpg = 3,
  kFormatPng = 4,
  kFormatIco = 5,
  kFormatTif = 6,
  kFormatTga = 7,
  kFormatPcx = 8,
  kFormatWbmp = 9,
  kFormatWmf = 10,
  kFormatJp2 = 11,
  kFormatPnm = 14,
  kFormatRas = 15,
};

/// One palette entry or one pixel colour, in the byte order of a bitmap palette.
struct RGBQuad {
  uint8_t rgbBlue = 0;
  uint8_t rgbGreen = 0;
  uint8_t rgbRed = 0;
  uint8_t rgbReserved = 0;  // alpha when a colour is read with its alpha value
  friend bool operator==(const RGBQuad&, const RGBQuad&) = default;
};

/// The PNG chunks that describe a picture's colour and history, kept for the next PNG written;
/// other formats have no place for them.
struct PngExtras {
  uint32_t gamma = 0;  // gAMA, times 100000; 0 when absent
  /// cHRM: white point, red, green and blue as x, y pairs, times 100000.
  uint32_t chromaticities[8] = {};
  bool has_chromaticities = false;
  /// sBIT: significant bits of red, green, blue, grey and alpha; all 0 when absent.
  uint8_t significant_bits[5] = {};
  /// bKGD as an 8-bit colour (a palette index already looked up).
  RGBQuad background{};
  bool has_background = false;
  /// tIME: year, month, day, hour, minute, second (UTC); year 0 when absent.
  uint16_t time[6] = {};
  /// pHYs without a unit: only the pixels' aspect ratio; 0 when absent.
  uint32_t aspect_x = 0, aspect_y = 0;
  /// iTXt facts of text i of ImageMetadata::texts; a text beyond the end came in tEXt or zTXt.
  struct TextLanguage {
    bool international = false;  // it came in iTXt and goes back into iTXt
    std::string language;        // "de-CH"
    std::string translated_keyword;
  };
  std::vector<TextLanguage> text_languages;
};

/// What a file says about its picture besides the pixels, kept so that a save writes it back
/// where the target format has room for it. Nothing here changes how the pixels are read.
struct ImageMetadata {
  std::vector<uint8_t> exif;  // a TIFF-structured EXIF block, byte-order mark first
  std::string xmp;            // the XMP packet
  std::vector<uint8_t> icc;   // the ICC colour profile, untouched (no colour conversion)
  double dpi_x = 0;           // resolution in pixels per inch; 0 when the file gives none
  double dpi_y = 0;
  bool metric = false;  // the file gave its resolution per centimetre or metre
  /// PNG text chunks as keyword and text, in file order.
  std::vector<std::pair<std::string, std::string>> texts;
  /// What else a JPEG carries, kept as the file had it: Photoshop blocks (APP13: the IPTC
  /// caption, keywords and copyright), comments (COM) and any EXIF segment after the first.
  std::vector<std::vector<uint8_t>> photoshop;  // each segment's bytes, "Photoshop 3.0" first
  std::vector<std::string> comments;
  std::vector<std::vector<uint8_t>> more_exif;  // as `exif`, without the "Exif" name
  PngExtras png;
  /// A JPEG's quality as estimated from its quantisation tables; 0 for other files.
  uint8_t jpeg_quality = 0;

  bool HasResolution() const { return dpi_x > 0 && dpi_y > 0; }
  /// Pixels per metre, as BMP and PNG store resolution.
  uint32_t PixelsPerMetreX() const { return uint32_t(dpi_x / 0.0254 + 0.5); }
  uint32_t PixelsPerMetreY() const { return uint32_t(dpi_y / 0.0254 + 0.5); }
  void SetPixelsPerMetre(uint32_t x, uint32_t y) {
    dpi_x = x * 0.0254;
    dpi_y = y * 0.0254;
    metric = true;
  }
};

inline RGBQuad MakeRgb(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 0) { return {b, g, r, a}; }

/// Colour-type bits of GetColorType.
enum ColorTypeBits : int { kColorTypePalette = 1, kColorTypeColor = 2, kColorTypeAlpha = 4 };

class Image {
 public:
  Image() = default;
  Image(const Image&) = default;
  Image& operator=(const Image&) = default;
  Image(Image&&) noexcept = default;
  Image& operator=(Image&&) noexcept = default;

  /// Allocates a zeroed width x height image of 1, 4, 8 or 24 bits per pixel (indexed images
  /// get a grey ramp palette); returns false and sets the last error when the size is refused.
  bool Create(uint32_t width, uint32_t height, uint32_t bpp, int type = kFormatUnknown);
  /// Frees everything; the image becomes empty and invalid. The last error is kept.
  void Destroy();

  bool IsValid() const { return !bits_.empty(); }
  uint32_t GetWidth() const { return width_; }
  uint32_t GetHeight() const { return height_; }
  uint32_t GetEffWidth() const { return eff_width_; }
  uint32_t GetBpp() const { return bpp_; }
  /// Bytes of the image as a device-independent bitmap: header, pixel buffer and palette.
  uint32_t GetSize() const;
  uint32_t GetNumColors() const { return static_cast<uint32_t>(palette_.size()); }
  int GetColorType() const;
  bool IsIndexed() const { return !palette_.empty(); }
  /// True for a palette that is the identity grey ramp (entry i is grey level i).
  bool IsGrayScale() const;

  /// Row `row` of the buffer (0 is the bottom row); nullptr when invalid or out of range.
  uint8_t* GetBits(uint32_t row = 0);
  const uint8_t* GetBits(uint32_t row = 0) const;
  size_t GetBufferSize() const { return bits_.size(); }

  int GetType() const { return type_; }
  void SetType(int type) { type_ = type; }
  uint8_t GetJpegQuality() const { return jpeg_quality_; }
  void SetJpegQuality(uint8_t quality) { jpeg_quality_ = quality; }

  /// The file's camera data, colour profile, resolution and texts; emptied by Destroy.
  const ImageMetadata& GetMetadata() const { return metadata_; }
  ImageMetadata& GetMetadata() { return metadata_; }
  void SetMetadata(ImageMetadata metadata) { metadata_ = std::move(metadata); }

  const std::string& GetLastError() const { return last_error_; }
  void SetLastError(std::string text) const { last_error_ = std::move(text); }

  // Palette.
  const std::vector<RGBQuad>& GetPalette() const { return palette_; }
  /// Replaces the palette; only the first 2^bpp entries are used, missing ones are black.
  void SetPalette(const std::vector<RGBQuad>& palette);
  void SetGrayPalette();
  RGBQuad GetPaletteColor(uint32_t index) const;
  /// The palette index nearest (in RGB distance) to the colour.
  uint8_t GetNearestIndex(RGBQuad color) const;

  // Pixels, in library coordinates: y = 0 is the bottom row. Out-of-range reads give black.
  uint8_t GetPixelIndex(int32_t x, int32_t y) const;
  void SetPixelIndex(int32_t x, int32_t y, uint8_t index);
  RGBQuad GetPixelColor(int32_t x, int32_t y, bool with_alpha = true) const;
  /// Sets a pixel; indexed images receive the nearest palette entry.
  void SetPixelColor(int32_t x, int32_t y, RGBQuad color, bool set_alpha = false);

  // Alpha layer: width x height bytes, bottom row first, no padding.
  bool AlphaIsValid() const { return !alpha_.empty(); }
  bool AlphaCreate();  // opaque (255) when new
  void AlphaDelete() { alpha_.clear(); }
  void AlphaSet(uint8_t level);
  void AlphaSet(int32_t x, int32_t y, uint8_t level);
  uint8_t AlphaGet(int32_t x, int32_t y) const;
  uint8_t* AlphaGetPointer(int32_t x = 0, int32_t y = 0);

  /// Makes this image a full copy of src. Selections do not exist here, so that flag is accepted
  /// and ignored; without copy_pixels only the header and palette are copied (zeroed pixels).
  bool Copy(const Image& src, bool copy_pixels = true, bool copy_selection = true,
            bool copy_alpha = true);
  /// Raises an indexed image to 24 bits per pixel (only 24 is supported); false otherwise.
  bool IncreaseBpp(uint32_t bpp);
  /// Reduces to an indexed image of 1, 4 or 8 bits: to the given palette (2^bpp entries), or
  /// else to one chosen for the picture (at most clrimportant colours when not 0), with
  /// Floyd-Steinberg error diffusion when asked. The alpha layer is kept. Defined in
  /// quantize.cpp; false with the last error for an empty image or a depth above the current one.
  bool DecreaseBpp(uint32_t bpp, bool error_diffusion, const RGBQuad* palette = nullptr,
                   uint32_t clrimportant = 0);

  /// Decodes a file, detecting its format from the content when format is 0. On failure the
  /// image is empty and invalid and the last error says why.
  bool Load(const std::string& path, int format = kFormatUnknown);
  bool Decode(const uint8_t* data, size_t size, int format = kFormatUnknown);
  /// Encodes into a temporary file beside path and renames it over path when complete, so a
  /// failure leaves any old file untouched. Fails with the codec's or the file's error (kind
  /// kFormat for an empty image or a format without an encoder, kIo otherwise); the image,
  /// its last error included, is not touched.
  Result<void> WriteTo(const std::string& path, int format) const;
  /// The file's bytes in memory, with the errors of WriteTo.
  Result<std::vector<uint8_t>> EncodeTo(int format) const;
  /// WriteTo and EncodeTo for older callers: false, with the error as the last error.
  bool Save(const std::string& path, int format) const;
  bool Encode(std::vector<uint8_t>& out, int format) const;

  /// The largest pixel count a decoder accepts (a guard against decompression bombs).
  static uint64_t MaxPixels();
  /// The largest file a decoder is given: 8 bytes per allowed pixel and 64 MiB for metadata.
  static uint64_t MaxFileBytes();
  static void SetMaxPixels(uint64_t pixels);
  static constexpr uint64_t kDefaultMaxPixels = uint64_t{1} << 28;

  /// Row stride in bytes of a width-pixel row at bpp, padded to 4; 0 when it would overflow.
  static uint64_t RowStride(uint64_t width, uint32_t bpp);

 private:
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  uint32_t bpp_ = 0;
  uint32_t eff_width_ = 0;
  int type_ = kFormatUnknown;
  uint8_t jpeg_quality_ = 75;
  // Pixel memory comes zeroed from calloc and is not written again when created: the pages of
  // a large buffer are zero until first touched, so they cost nothing until the picture is
  // drawn, and then on whichever threads draw it.
  template <class T>
  struct ZeroedAllocator {
    using value_type = T;
    ZeroedAllocator() = default;
    template <class U>
    ZeroedAllocator(const ZeroedAllocator<U>&) noexcept {}
    T* allocate(size_t n) {
      void* p = std::calloc(n, sizeof(T));
      if (!p) throw std::bad_alloc();
      AdviseHugePages(p, n * sizeof(T));
      return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t) noexcept { std::free(p); }
    template <class U>
    void construct(U* p) noexcept {  // a new element keeps the zero it was allocated with
      ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
      ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
    friend bool operator==(const ZeroedAllocator&, const ZeroedAllocator&) { return true; }
  };
  // A copy is a memcpy into fresh memory (in bands on several cores when large). A vector with
  // its own allocator would copy through the allocator one byte at a time, which made copying a
  // picture ten times slower than the memory allows.
  struct PixelBuffer : std::vector<uint8_t, ZeroedAllocator<uint8_t>> {
    using Base = std::vector<uint8_t, ZeroedAllocator<uint8_t>>;
    using Base::Base;
    PixelBuffer() = default;
    PixelBuffer(const PixelBuffer& other) : Base() { CopyFrom(other); }
    PixelBuffer(PixelBuffer&&) noexcept = default;
    PixelBuffer& operator=(const PixelBuffer& other) {
      if (this != &other) CopyFrom(other);
      return *this;
    }
    PixelBuffer& operator=(PixelBuffer&&) noexcept = default;

   private:
    void CopyFrom(const PixelBuffer& other);
  };

  PixelBuffer bits_;
  std::vector<RGBQuad> palette_;
  std::vector<uint8_t> alpha_;
  ImageMetadata metadata_;
  mutable std::string last_error_;
};

}  // namespace lorvessan
