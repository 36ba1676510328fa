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

/// "-" names standard input as an input and standard output as an output.
inline bool IsStandardStream(const std::string& path) { return path == "-"; }
/// How messages name a path ("standard input" for "-").
std::string ShownName(const std::string& path);
/// The path the core can open for an input: "-" is standard input, read once into a private
/// temporary file (removed at exit); other paths as given. Empty, with the message printed,
/// when standard input cannot be read or the path is empty.
std::string InputPath(const std::string& path, Context& ctx);
/// Writes bytes to out_path (through a temporary file and a rename) or, for "-", to standard
/// output; prints the error and returns false on failure. Recovered secrets pass kOwnerOnly.
bool WriteOutput(const std::string& out_path, std::string_view bytes, Context& ctx,
                 FileAccess access = FileAccess::kUsual);

/// Loads with format detection; prints the decoder's error and returns false on failure.
bool LoadInput(const std::string& path, Image& image, Context& ctx);
/// The codec named by --format, else the one OUT's extension names; prints why and returns
/// nullptr when neither gives a writable format.
const Codec* ResolveOutputCodec(const std::string& out_path, const std::string& format_name,
                                Context& ctx);
/// As ResolveOutputCodec, but standard output without --format takes the format the input
/// was read in (input_format, an image type) when that format can be written.
const Codec* ResolveOutputCodecLike(const std::string& out_path, const std::string& format_name,
                                    int input_format, Context& ctx);
/// Opens path as a document; prints the decoder's error and returns false when it has no image.
bool OpenDocument(COstrelDoc& doc, const std::string& path, Context& ctx);
/// A plain bitmap file seen in place, its pixel buffer as the decoder would give it; false
/// (quietly) when the file cannot be opened or needs decoding, which the caller then does.
bool ViewPlainBitmap(const std::string& path, FileView& file, BmpBufferView& view);
/// Writes exactly out_path in the codec's format; prints the error and returns false on failure.
bool SaveOutput(const Image& image, const std::string& out_path, const Codec& codec, Context& ctx);

}  // namespace lorvessan::cli
