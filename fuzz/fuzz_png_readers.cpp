// Holds the direct PNG reader against libpng's: whatever the bytes, DecodePng must give what
// libpng alone gives, the same image to the byte or the same error. Every whole chunk's CRC is
// made right first, so that the mutations reach the image data instead of a CRC refusal.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "image/codecs/png.h"
#include "image/image.h"

namespace {

bool Same(lorvessan::Image& a, lorvessan::Image& b) {
  if (a.IsValid() != b.IsValid()) return false;
  if (!a.IsValid()) return true;
  const auto &ma = a.GetMetadata(), &mb = b.GetMetadata();
  return a.GetWidth() == b.GetWidth() && a.GetHeight() == b.GetHeight() &&
         a.GetBpp() == b.GetBpp() && a.GetPalette() == b.GetPalette() &&
         a.GetBufferSize() == b.GetBufferSize() &&
         std::memcmp(a.GetBits(), b.GetBits(), a.GetBufferSize()) == 0 &&
         a.AlphaIsValid() == b.AlphaIsValid() &&
         (!a.AlphaIsValid() || std::memcmp(a.AlphaGetPointer(), b.AlphaGetPointer(),
                                           size_t{a.GetWidth()} * a.GetHeight()) == 0) &&
         ma.exif == mb.exif && ma.xmp == mb.xmp && ma.icc == mb.icc && ma.dpi_x == mb.dpi_x &&
         ma.dpi_y == mb.dpi_y && ma.texts == mb.texts;
}

void FixCrcs(std::vector<uint8_t>& b) {
  for (size_t at = 8; b.size() >= 12 && at <= b.size() - 12;) {
    const size_t length =
        size_t{b[at]} << 24 | size_t{b[at + 1]} << 16 | size_t{b[at + 2]} << 8 | b[at + 3];
    if (length > b.size() - at - 12) break;
    const uLong crc = crc32(0, b.data() + at + 4, uInt(length + 4));
    for (int i = 0; i < 4; ++i) b[at + 8 + length + size_t(i)] = uint8_t(crc >> (24 - 8 * i));
    at += 12 + length;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool limited = [] {
    lorvessan::Image::SetMaxPixels(uint64_t{1} << 22);  // keep each run small and fast
    return true;
  }();
  (void)limited;
  std::vector<uint8_t> bytes(data, data + size);
  FixCrcs(bytes);
  lorvessan::Image shown, libpng;
  lorvessan::CodecError shown_error, libpng_error;
  bool shown_ok = lorvessan::DecodePng(bytes, shown, shown_error);
  bool libpng_ok = lorvessan::detail::DecodePngWithLibpng(bytes, libpng, libpng_error);
  if (shown_ok != libpng_ok || shown_error.why != libpng_error.why || !Same(shown, libpng))
    std::abort();
  return 0;
}
