/*
 * Reads the first frame of a GIF into an indexed image and writes an image as a single-frame GIF,
 * both through giflib. Decoding opens giflib over an in-memory cursor, walks the records to the
 * first image, checks its sizes against the limits and the file length, then fills in palette,
 * pixels and alpha. Encoding makes an indexed copy with a spare index for transparency, then
 * writes screen, control extension and rows. The two public functions own the giflib handle, so
 * the helpers may return early on any fault.
 */
#include "image/codecs/gif.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>

#include "image/codec.h"

namespace lorvessan {

namespace {

// pos must not pass data.size(), or the subtraction in ReadData would wrap. The bytes are
// borrowed.
struct Source {
  std::span<const uint8_t> data;
  size_t pos = 0;
};

// Returns a short count near the end and 0 at it, which giflib reports as a read error.
int ReadData(GifFileType* gif, GifByteType* out, int length) {
  auto* src = static_cast<Source*>(gif->UserData);
  size_t n = std::min(size_t(std::max(length, 0)), src->data.size() - src->pos);
  std::memcpy(out, src->data.data() + src->pos, n);
  src->pos += n;
  return int(n);
}

// UserData is the output vector here, not a Source as in ReadData.
int WriteData(GifFileType* gif, const GifByteType* in, int length) {
  auto* sink = static_cast<std::vector<uint8_t>*>(gif->UserData);
  sink->insert(sink->end(), in, in + length);
  return length;
}

// giflib returns null for a code it does not know, and a std::string must not be built from null.
std::string GifError(int code) {
  const char* text = GifErrorString(code);
  return text ? text : "unknown error";
}

// Rounds up to a depth we store: 4 colours take 4 bits, 17 take 8.
uint32_t BppForColors(int count) { return count <= 2 ? 1 : count <= 16 ? 4 : 8; }

// Reads records up to the first image descriptor, keeping the transparent index of the last
// graphic control extension before it. False with the library's error code in error.
bool FindFirstFrame(GifFileType* gif, int& transparent, bool& found) {
  // If the trailer comes before any image, the result is true with found still false, so the
  // caller can tell an empty file from a damaged one.
  found = false;
  transparent = -1;
  for (;;) {
    GifRecordType type;
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) return false;
    if (type == TERMINATE_RECORD_TYPE) return true;
    if (type == IMAGE_DESC_RECORD_TYPE) {
      if (DGifGetImageDesc(gif) == GIF_ERROR) return false;
      found = true;
      return true;
    }
    if (type != EXTENSION_RECORD_TYPE) continue;
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return false;
    // block[0] is the length of the sub-block and its data starts at block + 1. A control
    // extension without the transparency flag gives -1, which cancels an earlier one.
    if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
      GraphicsControlBlock gcb;
      if (DGifExtensionToGCB(block[0], block + 1, &gcb) == GIF_OK)
        transparent = gcb.TransparentColor;
    }
    // The remaining sub-blocks must be consumed up to the terminator, where block becomes null, or
    // the next record type would be read from the middle of an extension.
    while (block) {
      if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return false;
    }
  }
}

// LZW codes have at least 3 bits and each gives at most 4096 pixels: a frame larger than the
// file's bits can give is refused before the picture's memory is taken.
bool FrameCanBeFilled(const GifImageDesc& frame, size_t file_bytes) {
  // A 300-byte file gives 800 codes, plus 1 for rounding, times 4096: 3,280,896 pixels. A frame of
  // 1811 x 1811 passes and one of 1812 x 1812 is refused.
  const uint64_t most = (uint64_t(file_bytes) * 8 / 3 + 1) * 4096;
  return uint64_t(frame.Width) * uint64_t(frame.Height) <= most;
}

bool DecodeFrame(GifFileType* gif, size_t file_bytes, Image& out, CodecError& error) {
  int transparent = -1;
  bool found = false;
  if (!FindFirstFrame(gif, transparent, found)) return Fail(error, GifError(gif->Error));
  if (!found) return Fail(error, "no image in the file");
  const GifImageDesc& frame = gif->Image;
  // The frame's own colour table wins over the global one.
  const ColorMapObject* map = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
  if (!map || map->ColorCount <= 0 || map->ColorCount > 256) return Fail(error, "no colour table");
  if (frame.Left < 0 || frame.Top < 0 || frame.Width <= 0 || frame.Height <= 0)
    return Fail(error, "invalid frame position");
  // The frame sits on the logical screen; a frame that overhangs the screen widens it.
  uint64_t width =
      std::max<uint64_t>(uint64_t(gif->SWidth), uint64_t(frame.Left) + uint64_t(frame.Width));
  uint64_t height =
      std::max<uint64_t>(uint64_t(gif->SHeight), uint64_t(frame.Top) + uint64_t(frame.Height));
  // Position and size are 16-bit fields, so each sum is at most 131070 and fits the int32_t
  // coordinates used below.
  if (!CheckImageSize(width, height, 8, error.why)) return false;
  if (!FrameCanBeFilled(frame, file_bytes))
    return Fail(error, "the image data is too short for its size");
  int count = map->ColorCount;
  if (!out.Create(uint32_t(width), uint32_t(height), BppForColors(count), kFormatGif))
    return Fail(error, out.GetLastError());
  std::vector<RGBQuad> palette;
  for (int i = 0; i < count; ++i)
    palette.push_back(MakeRgb(map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue));
  out.SetPalette(palette);
  // A transparent index outside the colour table is ignored, and the image then gets no alpha
  // layer.
  bool has_alpha = transparent >= 0 && transparent < count;
  int background =
      has_alpha ? transparent : (gif->SBackGroundColor < count ? gif->SBackGroundColor : 0);
  // Alpha starts at 0 everywhere, so the screen area outside the frame stays transparent.
  if (has_alpha) {
    out.AlphaCreate();
    out.AlphaSet(0);
  }
  int32_t h = int32_t(height);
  if (background != 0)
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < int32_t(width); ++x) out.SetPixelIndex(x, y, uint8_t(background));

  std::vector<GifPixelType> line(size_t(frame.Width));
  // Interlaced frames arrive in four passes: every 8th row from 0, every 8th from 4, every 4th
  // from 2, every 2nd from 1.
  static constexpr int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
  int passes = frame.Interlace ? 4 : 1;
  for (int pass = 0; pass < passes; ++pass) {
    // A 10-row interlaced frame arrives as rows 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9.
    int start = frame.Interlace ? kStart[pass] : 0, step = frame.Interlace ? kStep[pass] : 1;
    for (int row = start; row < frame.Height; row += step) {
      if (DGifGetLine(gif, line.data(), frame.Width) == GIF_ERROR)
        return Fail(error, GifError(gif->Error));
      // With h = 100 and Top = 10, row 0 lands at y = 89. y cannot go negative, because height is
      // at least Top + Height.
      int32_t y = h - 1 - (frame.Top + row);  // rows are stored bottom-up
      for (int x = 0; x < frame.Width; ++x) {
        // The LZW data can carry indices beyond a short colour table.
        if (line[size_t(x)] >= count) return Fail(error, "colour index out of range");
        out.SetPixelIndex(frame.Left + x, y, line[size_t(x)]);
        if (has_alpha) out.AlphaSet(frame.Left + x, y, line[size_t(x)] == transparent ? 0 : 255);
      }
    }
  }
  return true;
}

// An index no opaque pixel uses, for the transparent colour; -1 when every index is taken.
int FreeIndex(const Image& img) {
  // Pixels with alpha below 128 are not counted, as PrepareIndexed overwrites them. Both functions
  // must keep the same threshold.
  std::vector<bool> used(img.GetNumColors(), false);
  for (uint32_t y = 0; y < img.GetHeight(); ++y)
    for (uint32_t x = 0; x < img.GetWidth(); ++x)
      if (img.AlphaGet(int32_t(x), int32_t(y)) >= 128)
        used[img.GetPixelIndex(int32_t(x), int32_t(y))] = true;
  for (size_t i = used.size(); i-- > 0;)
    if (!used[i]) return int(i);
  return -1;
}

// The indexed picture the file will hold and its transparent index (-1: none).
bool PrepareIndexed(const Image& img, Image& work, int& transparent, CodecError& error) {
  work.Copy(img);
  transparent = -1;
  // The depth goes down first because the search for a free index works on palette indices.
  if (work.GetBpp() > 8 && !work.DecreaseBpp(8, true)) return Fail(error, work.GetLastError());
  if (!work.AlphaIsValid()) return true;
  transparent = FreeIndex(work);
  if (transparent < 0) {
    // Every colour is in use: choose 255 colours so that the last index is free.
    if (!work.IncreaseBpp(24) || !work.DecreaseBpp(8, true, nullptr, 255))
      return Fail(error, work.GetLastError());
    transparent = 255;
  }
  // GIF has no partial transparency, so alpha is cut at 128: 127 becomes transparent, 128 opaque.
  for (uint32_t y = 0; y < work.GetHeight(); ++y)
    for (uint32_t x = 0; x < work.GetWidth(); ++x)
      if (work.AlphaGet(int32_t(x), int32_t(y)) < 128)
        work.SetPixelIndex(int32_t(x), int32_t(y), uint8_t(transparent));
  return true;
}

bool WriteGif(GifFileType* gif, const Image& work, int transparent, ColorMapObject* map) {
  int w = int(work.GetWidth()), h = int(work.GetHeight());
  // The control extension belongs to GIF89a, and the version has to be set before the screen
  // descriptor, which writes it out.
  EGifSetGifVersion(gif, transparent >= 0);
  if (EGifPutScreenDesc(gif, w, h, int(work.GetBpp()), 0, map) == GIF_ERROR) return false;
  if (transparent >= 0) {
    GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, 0, transparent};
    GifByteType ext[4];
    size_t n = EGifGCBToExtension(&gcb, ext);
    // The extension applies to the image that follows, so it goes before the image descriptor.
    if (EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(n), ext) == GIF_ERROR) return false;
  }
  if (EGifPutImageDesc(gif, 0, 0, w, h, false, nullptr) == GIF_ERROR) return false;
  std::vector<GifPixelType> line(static_cast<size_t>(w));
  for (int row = 0; row < h; ++row) {
    int32_t y = h - 1 - row;
    for (int x = 0; x < w; ++x) line[size_t(x)] = work.GetPixelIndex(x, y);
    if (EGifPutLine(gif, line.data(), w) == GIF_ERROR) return false;
  }
  return true;
}

}  // namespace

bool SniffGif(std::span<const uint8_t> head) {
  return head.size() >= 6 &&
         (std::memcmp(head.data(), "GIF87a", 6) == 0 || std::memcmp(head.data(), "GIF89a", 6) == 0);
}

bool DecodeGif(std::span<const uint8_t> data, Image& out, CodecError& error) {
  out.Destroy();
  if (!SniffGif(data)) return Fail(error, "not a GIF file");
  Source src{data, 0};
  int code = 0;
  GifFileType* gif = DGifOpen(&src, ReadData, &code);
  if (!gif) return Fail(error, GifError(code));
  // src must outlive the handle, which reads through it, and DecodeFrame takes its error text from
  // the handle before it is closed.
  bool ok = DecodeFrame(gif, data.size(), out, error);
  DGifCloseFile(gif, &code);
  return ok;
}

bool EncodeGif(const Image& img, std::vector<uint8_t>& out, CodecError& error) {
  // The format stores width and height in 16 bits.
  if (img.GetWidth() > 0xFFFF || img.GetHeight() > 0xFFFF)
    return Fail(error, "image too large for the format");
  Image work;
  int transparent = -1;
  if (!PrepareIndexed(img, work, transparent, error)) return false;
  std::vector<GifColorType> colors;
  for (const RGBQuad& c : work.GetPalette())
    colors.push_back(GifColorType{c.rgbRed, c.rgbGreen, c.rgbBlue});
  ColorMapObject* map = GifMakeMapObject(int(colors.size()), colors.data());
  int code = 0;
  GifFileType* gif = map ? EGifOpen(&out, WriteData, &code) : nullptr;
  if (!gif) {
    GifFreeMapObject(map);
    return Fail(error, map ? GifError(code) : "out of memory");
  }
  bool ok = WriteGif(gif, work, transparent, map);
  if (!ok) error.why = GifError(gif->Error);
  // Closing writes the trailer and so can fail by itself; an earlier fault keeps its message.
  if (EGifCloseFile(gif, &code) == GIF_ERROR && ok) {
    ok = false;
    error.why = GifError(code);
  }
  // giflib made its own copy of the table for the screen, so this one is still ours to free.
  GifFreeMapObject(map);
  return ok;
}

}  // namespace lorvessan
