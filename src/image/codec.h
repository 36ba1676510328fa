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

/// How a decoder or encoder says it failed: it returns false with the fault in `why`
/// ("truncated header"), never naming its format; DecodeWith and EncodeWith put the table's
/// "<display>: " in front, once.
struct CodecError {
  std::string why;
  /// The image is fine but the format cannot hold it (WBMP takes one-bit images only); the
  /// message is then "Can't save this image as <display>" and `why` is not used.
  bool unsuitable = false;
};

/// Sets the fault and returns false, for `return Fail(error, "truncated header");`.
inline bool Fail(CodecError& error, std::string why) {
  error.why = std::move(why);
  return false;
}

/// Whether a file of the format gives back every pixel it was given.
enum class PixelLoss : uint8_t {
  kNone,
  kBelowFullQuality,  // lossless at quality 100 only
  kSome,              // lossy compression, or readers that redraw the picture their own way
};

/// What a format can keep, read by every place that must know it (the sealed file's save
/// check, the export commands, `convert`) instead of a switch of its own.
struct CodecKeeps {
  PixelLoss loss = PixelLoss::kNone;
  uint32_t most_colours = 0;  // 0: true colour
  bool takes_quality = false;
  const char* export_filter = nullptr;     // its Save As filter; nullptr: no export command
  const char* export_extension = nullptr;  // added to a name typed without one
};

struct Codec {
  int format;              // ImageFormat identifier
  const char* name;        // short name for the command line: "bmp", "png", ...
  const char* display;     // the name that starts its error messages: "BMP", "JPEG-2000", ...
  const char* extensions;  // ';'-separated lower-case extensions, first one preferred
  /// True when the first bytes look like this format (nullptr: never detected by content).
  bool (*sniff)(std::span<const uint8_t> head);
  /// Decodes into out; false with error set on bad input (out may then hold anything).
  bool (*decode)(std::span<const uint8_t> data, Image& out, CodecError& error);
  /// Encodes img, which is valid; false with error set. nullptr: the format is read-only.
  bool (*encode)(const Image& img, std::vector<uint8_t>& out, CodecError& error);
  CodecKeeps keeps;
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

/// Runs the codec's decoder; on failure out is empty and invalid and its last error is
/// "<display>: <why>" ("<name>: cannot decode" when the decoder gave no reason).
bool DecodeWith(const Codec& codec, std::span<const uint8_t> data, Image& out);
/// Runs the codec's encoder; on failure out is empty and error is "<display>: <why>",
/// "<display>: the image is empty" for an invalid img, or "<name>: cannot encode" when the
/// encoder gave no reason.
bool EncodeWith(const Codec& codec, const Image& img, std::vector<uint8_t>& out,
                std::string& error);

/// The single size check before a decoder allocates: positive sizes, the pixel limit, and a
/// buffer that fits in memory. Returns false with the fault in why ("image has no pixels").
bool CheckImageSize(uint64_t width, uint64_t height, uint32_t bpp, std::string& why);
/// The pixel limit counted in the samples a library decodes before we see a pixel: a pixel of
/// more than 32 stored bits (samples per pixel x bits per sample) counts once for every 32 bits
/// begun, so a small file claiming thousands of samples is refused before rows of them are
/// allocated. Call after CheckImageSize, for formats that declare samples and their bits.
bool CheckSampleSize(uint64_t width, uint64_t height, uint64_t samples, uint64_t bits,
                     std::string& why);

/// Makes alpha (width x height bytes, bottom row first) img's alpha layer unless it is zero
/// everywhere: many writers leave a fourth byte or attribute bit unset, and that is no alpha.
/// An empty alpha, or one of another size, leaves img as it is.
void AdoptAlphaUnlessZero(Image& img, const std::vector<uint8_t>& alpha);
/// Deletes an alpha layer that is 255 everywhere, which is no transparency.
void DropOpaqueAlpha(Image& img);

}  // namespace lorvessan
