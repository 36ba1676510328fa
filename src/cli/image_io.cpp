#include "cli/image_io.h"

#include <sys/stat.h>

#include "document/ostreldoc.h"

namespace lorvessan::cli {

bool LoadInput(const std::string& path, Image& image, Context& ctx) {
  if (image.Load(path, kFormatUnknown)) return true;
  ctx.err << path << ": " << image.GetLastError() << "\n";
  return false;
}

const Codec* ResolveOutputCodec(const std::string& out_path, const std::string& format_name,
                                Context& ctx) {
  const Codec* codec = nullptr;
  if (!format_name.empty()) {
    codec = FindCodecByName(format_name);
    if (!codec) {
      ctx.err << "Unknown format '" << format_name << "'\n";
      return nullptr;
    }
  } else {
    codec = FindCodecForPath(out_path);
    if (!codec) {
      ctx.err << "Cannot tell the format from '" << out_path << "'; use --format\n";
      return nullptr;
    }
  }
  if (!codec->encode) {
    ctx.err << "Writing " << codec->name << " files is not supported\n";
    return nullptr;
  }
  return codec;
}

bool OpenDocument(COstrelDoc& doc, const std::string& path, Context& ctx) {
  doc.LoadImageFile(path);
  if (doc.HasImage()) return true;
  ctx.err << path << ": " << doc.GetImage()->GetLastError() << "\n";
  return false;
}

bool ViewPlainBitmap(const std::string& path, FileView& file, BmpBufferView& view) {
  // A pipe can be read only once: it goes to the decoding path alone.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  std::string error;  // an unreadable file is reported by the decoding path
  return file.Open(path, error, Image::MaxFileBytes()) && ViewBmpBuffer(file.Bytes(), view);
}

bool SaveOutput(const Image& image, const std::string& out_path, const Codec& codec, Context& ctx) {
  if (image.Save(out_path, codec.format)) return true;
  ctx.err << image.GetLastError() << "\n";
  return false;
}

}  // namespace lorvessan::cli
