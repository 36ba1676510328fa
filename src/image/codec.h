#pragma once
// The extension point for file formats: each codec is one file pair under codecs/ and one
// row in the table of codec_table.cpp.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "image/image.h"

namespace lorvessan {

struct Codec {
  int format;              // ImageFormat identifier
  const char* name;        // short name for the command line: "bmp", "png", ...
  const char* extensions;  // ';'-separated lower-case extensions, first one preferred
  /// True when the first bytes look like this format (nullptr: never detected by content).
  bool (*sniff)(std::span<const uint8_t> head);
  /// Decodes into out; on failure returns false with out's last error set ("BMP: ...").
  bool (*decode)(std::span<const uint8_t> data, Image& out);
  /// Encodes img; on failure returns false and sets error. nullptr: the format is read-only.
  bool (*encode)(const Image& img, std::vector<uint8_t>& out, std::string& error);
};

/// Every codec, in detection order (formats without a magic number last).
std::span<const Codec> AllCodecs();
const Codec* FindCodec(int format);
/// By short name or extension, case-insensitive ("png", "JPG", "tiff"); nullptr if unknown.
const Codec* FindCodecByName(std::string_view name);
/// The codec whose extension ends the path, or nullptr.
const Codec* FindCodecForPath(std::string_view path);
/// The first codec whose sniff accepts the content, or nullptr.
const Codec* DetectCodec(std::span<const uint8_t> data);

/// The single size check before a decoder allocates: positive sizes, the pixel limit, and a
/// buffer that fits in memory. Sets out's last error ("<FORMAT>: ...") and returns false if not.
bool CheckImageSize(uint64_t width, uint64_t height, uint32_t bpp, const char* format, Image& out);

}  // namespace lorvessan
