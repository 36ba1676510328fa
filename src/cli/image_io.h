#pragma once
// Reading inputs and writing outputs the same way in every subcommand.

#include <string>

#include "base/file_io.h"
#include "cli/cli.h"
#include "image/codec.h"
#include "image/codecs/bmp.h"
#include "image/image.h"

namespace lorvessan {
class COstrelDoc;
}

namespace lorvessan::cli {

/// Loads with format detection; prints the decoder's error and returns false on failure.
bool LoadInput(const std::string& path, Image& image, Context& ctx);
/// The codec named by --format, else the one OUT's extension names; prints why and returns
/// nullptr when neither gives a writable format.
const Codec* ResolveOutputCodec(const std::string& out_path, const std::string& format_name,
                                Context& ctx);
/// Opens path as a document; prints the decoder's error and returns false when it has no image.
bool OpenDocument(COstrelDoc& doc, const std::string& path, Context& ctx);
/// A plain bitmap file seen in place, its pixel buffer as the decoder would give it; false
/// (quietly) when the file cannot be opened or needs decoding, which the caller then does.
bool ViewPlainBitmap(const std::string& path, FileView& file, BmpBufferView& view);
/// Writes exactly out_path in the codec's format; prints the error and returns false on failure.
bool SaveOutput(const Image& image, const std::string& out_path, const Codec& codec, Context& ctx);

}  // namespace lorvessan::cli
