/*
 * Brings the commands' inputs in and their results out, with standard input and output accepted in
 * place of files. InputPath turns a user's path into one that can be opened, and LoadInput and
 * OpenDocument decode from it. On the way out a codec is resolved first, then SaveOutput writes
 * the image to its path or sends the encoded bytes through WriteOutput. Except in ViewPlainBitmap,
 * which fails silently, errors go to ctx.err and the caller gets false, null or an empty path.
 */
#include "cli/image_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "document/ostreldoc.h"

namespace lorvessan::cli {

namespace {

// 2^32 = 4294967296 bytes; exactly that many still pass, since the test is for more.
constexpr uint64_t kMaxStandardInputBytes = uint64_t{1} << 32;

// Standard input copied once into a file only this user can read. Its name is removed at once
// and the core opens it through /proc/self/fd, so nothing is left behind however the process
// ends.
struct StandardInputFile {
  // Has to stay open as long as path is used: the file has no name left, so path leads to it
  // through this descriptor alone.
  UniqueFd fd;
  std::string path;
  std::string error;
  bool done = false;
};

StandardInputFile& SpooledInput() {
  static StandardInputFile file;
  if (file.done) return file;
  // Set before the work starts, so a failure is remembered too. Standard input cannot be read
  // twice; a later call gets the same file or the same error.
  file.done = true;
  const char* tmp = std::getenv("TMPDIR");
  // mkostemp replaces the six X in place, hence a writable string. An empty TMPDIR counts as
  // unset.
  std::string name = std::string(tmp && *tmp ? tmp : "/tmp") + "/lorvessan-stdin-XXXXXX";
  UniqueFd fd(::mkostemp(name.data(), O_CLOEXEC));
  if (!fd.Valid()) {
    file.error = "cannot keep standard input: " + name + ": " + std::strerror(errno);
    return file;
  }
  ::unlink(name.c_str());
  char buffer[1 << 16];
  uint64_t total = 0;
  for (;;) {
    ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      file.error = std::string("standard input: ") + std::strerror(errno);
      return file;
    }
    if (n == 0) break;
    total += uint64_t(n);
    // Checked before the block is written, so the copy never grows past the limit.
    if (total > kMaxStandardInputBytes) {
      file.error = "standard input: more than " + std::to_string(kMaxStandardInputBytes) + " bytes";
      return file;
    }
    // write may take fewer bytes than asked, so the loop goes on from where it stopped.
    for (ssize_t off = 0; off < n;) {
      ssize_t w = ::write(fd.Get(), buffer + off, size_t(n - off));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) {
        file.error = "cannot keep standard input: " + name + ": " + std::strerror(errno);
        return file;
      }
      off += w;
    }
  }
  // Opening this path gives a new file description that starts at byte 0, so no seek back is
  // needed after the writes. The number is read before the descriptor is moved away.
  file.path = "/proc/self/fd/" + std::to_string(fd.Get());
  file.fd = std::move(fd);
  return file;
}

}  // namespace

std::string ShownName(const std::string& path) {
  return IsStandardStream(path) ? "standard input" : path;
}

// An empty result means failure, already reported; callers just return.
std::string InputPath(const std::string& path, Context& ctx) {
  if (path.empty()) {
    ctx.err << "Cannot open '': No such file or directory\n";
    return {};
  }
  if (!IsStandardStream(path)) return path;
  StandardInputFile& file = SpooledInput();
  if (!file.error.empty()) {
    ctx.err << file.error << "\n";
    return {};
  }
  return file.path;
}

// access counts for a named file alone; standard output ignores it.
bool WriteOutput(const std::string& out_path, std::string_view bytes, Context& ctx,
                 FileAccess access) {
  if (IsStandardStream(out_path)) {
    std::ostream& out = ctx.Data();
    out.write(bytes.data(), std::streamsize(bytes.size()));
    out.flush();
    // Run reports the failed stream once, when the command has ended.
    return static_cast<bool>(out);
  }
  std::string error;
  if (WriteFileAtomic(out_path, bytes, error, access)) return true;
  ctx.err << error << "\n";
  return false;
}

bool LoadInput(const std::string& path, Image& image, Context& ctx) {
  const std::string file = InputPath(path, ctx);
  if (file.empty()) return false;
  if (image.Load(file, kFormatUnknown)) return true;
  // Names the user's path, not file, which for standard input would be a /proc path.
  ctx.err << ShownName(path) << ": " << image.GetLastError() << "\n";
  return false;
}

// A format name wins over the path's ending. A codec returned from here can always encode.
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
    codec = IsStandardStream(out_path) ? nullptr : FindCodecForPath(out_path);
    if (!codec && IsStandardStream(out_path)) {
      ctx.err << "Standard output needs --format\n";
      return nullptr;
    }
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

const Codec* ResolveOutputCodecLike(const std::string& out_path, const std::string& format_name,
                                    int input_format, Context& ctx) {
  // Without --format, standard output keeps the input's format if that can be written; otherwise
  // the call below reports that --format is needed.
  if (IsStandardStream(out_path) && format_name.empty()) {
    const Codec* same = FindCodec(input_format);
    if (same && same->encode) return same;
  }
  return ResolveOutputCodec(out_path, format_name, ctx);
}

bool OpenDocument(COstrelDoc& doc, const std::string& path, Context& ctx) {
  const std::string file = InputPath(path, ctx);
  if (file.empty()) return false;
  doc.LoadImageFile(file);
  if (doc.HasImage()) return true;
  ctx.err << ShownName(path) << ": " << doc.GetImage()->GetLastError() << "\n";
  return false;
}

// False is no error here: it sends the caller to the decoding path, which does the reporting.
bool ViewPlainBitmap(const std::string& path, FileView& file, BmpBufferView& view) {
  if (IsStandardStream(path)) return false;  // standard input is read once, by the decoder
  // A pipe can be read only once: it goes to the decoding path alone.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  std::string error;  // an unreadable file is reported by the decoding path
  return file.Open(path, error, Image::MaxFileBytes()) && ViewBmpBuffer(file.Bytes(), view);
}

bool SaveOutput(const Image& image, const std::string& out_path, const Codec& codec, Context& ctx) {
  if (IsStandardStream(out_path)) {
    // Encoded in full before the first byte goes out, so a failed encoding leaves standard output
    // untouched.
    const Result<std::vector<uint8_t>> bytes = image.EncodeTo(codec.format);
    if (!bytes) {
      ctx.err << bytes.message() << "\n";
      return false;
    }
    return WriteOutput(
        out_path, std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()),
        ctx);
  }
  const Result<void> written = image.WriteTo(out_path, codec.format);
  if (!written) ctx.err << written.message() << "\n";
  return written.ok();
}

}  // namespace lorvessan::cli
