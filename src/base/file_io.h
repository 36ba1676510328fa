#pragma once
// Whole-file reading and the one write path of the program: every file we write goes to a
// temporary file beside the target and is renamed over it only when complete, so a full disk
// or a missing permission never destroys what was there.

#include <sys/stat.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/unique_fd.h"

namespace lorvessan {

/// Opens a named file to read without waiting for a FIFO's writer: O_NONBLOCK holds only for
/// the open and is cleared after it, so a pipe with a writer is read as it delivers and one
/// without reads as ended. With `pipes` a FIFO or socket is taken besides a regular file;
/// without, only a regular file. st gets the file's status. On failure the handle is invalid
/// and error is "Cannot open 'x': <reason>", "Cannot read 'x': Is a directory" (with pipes) or
/// "Cannot read 'x': not a regular file".
UniqueFd OpenToRead(const std::string& path, bool pipes, struct stat& st, std::string& error);

/// How a bounded read of a named file ended.
enum class ReadStatus { kOk, kTooLarge, kFailed };

/// Reads a whole named file of at most max_bytes bytes; error says why not, such as
/// "Cannot open 'x': No such file or directory". A regular file larger than the bound is refused
/// before reading; a pipe or FIFO is read until its end or the bound, whichever comes first, and
/// one with no writer reads as empty instead of waiting; a device is refused ("not a regular
/// file"), since it could feed bytes without end. The bytes go straight into out, never through
/// a buffer of ours.
ReadStatus ReadFileWithin(const std::string& path, std::vector<uint8_t>& out, std::string& error,
                          uint64_t max_bytes);
/// The same, true for kOk.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& out, std::string& error,
                   uint64_t max_bytes);

/// The first line of a named file, without its line end (LF, or CR LF), read into line and
/// nowhere else: at most max_line + 1 bytes are read, and the bytes after the line are cleared
/// before the string is shrunk, so a caller that wipes the string's capacity leaves no copy of
/// the file. A first line longer than max_line bytes is refused. Files as ReadFileWithin.
bool ReadFirstLine(const std::string& path, std::string& line, std::string& error, size_t max_line);

/// A read-only view of a whole file: mapped when it is a regular file, read otherwise.
class FileView {
 public:
  FileView() = default;
  ~FileView();
  FileView(const FileView&) = delete;
  FileView& operator=(const FileView&) = delete;
  /// Opens path, a file of at most max_bytes bytes; false with a message in error (as
  /// ReadWholeFile) on failure.
  bool Open(const std::string& path, std::string& error, uint64_t max_bytes);
  std::span<const uint8_t> Bytes() const { return {data_, size_}; }
  /// The open file of a mapped view, -1 for one that was read into memory.
  int Descriptor() const { return fd_.Get(); }

 private:
  UniqueFd fd_;
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  bool mapped_ = false;
  std::vector<uint8_t> copy_;
};

/// Who may read a written file: kUsual gives a new file the default mode under the umask and
/// lets a replaced file keep its own; kOwnerOnly (recovered secrets) makes it 0600 either way,
/// from the moment it exists.
enum class FileAccess { kUsual, kOwnerOnly };

/// Writes data to path through a temporary file and a rename; on failure the old file is intact,
/// no temporary file is left behind, and error names the path and the system's reason.
/// A symbolic link stays a link: the file it leads to is replaced, beside itself. A FIFO or a
/// character device (a terminal, /dev/null) is written straight into, not replaced; a FIFO with
/// no reader is refused rather than waited for. Any other kind of file that is not regular is
/// refused. The temporary name is the target's name (cut short where it would pass the longest
/// name a folder entry may have) with ".tmp-" and six characters; SIGINT, SIGTERM, SIGHUP and
/// SIGQUIT remove the temporary files being written before the process ends as the signal says.
bool WriteFileAtomic(const std::string& path, std::span<const uint8_t> data, std::string& error,
                     FileAccess access = FileAccess::kUsual);
/// The same, for data given in pieces (a header and a pixel buffer), written without joining them.
bool WriteFileAtomic(const std::string& path, std::span<const std::span<const uint8_t>> parts,
                     std::string& error);
/// A piece of an open file: offset and length in the file behind fd.
struct FileRange {
  int fd = -1;
  uint64_t offset = 0;
  uint64_t length = 0;
};
/// The same, with a piece of another file after the parts; the kernel copies it file to file.
bool WriteFileAtomic(const std::string& path, std::span<const std::span<const uint8_t>> parts,
                     const FileRange& tail, std::string& error,
                     FileAccess access = FileAccess::kUsual);
/// Whether a file name (with or without its folder) is one of the temporary names the writes
/// above use, left behind when a process was killed before its rename. Batch runs skip them.
bool IsAtomicWriteTemporary(std::string_view name);
/// Whether a name in a folder is a temporary name of a write to target in the same folder
/// (both names without their folder).
bool IsAtomicWriteTemporaryOf(std::string_view name, std::string_view target);
/// Removes the temporary files of writes in progress on SIGINT, SIGTERM, SIGHUP and SIGQUIT, for
/// each of them the program has left at its default action (the first write does this too). The
/// signal then ends the process as it would have.
void InstallTempFileCleanup();
/// Writes data as dir/name (name a plain file name), readable by its owner only (0600). Nothing
/// appears under the name until every byte is written, and a process killed meanwhile leaves
/// nothing there. A symbolic link under the name is never followed: replace swaps the link
/// itself for the file; without replace any existing entry, a dangling link too, is kept and
/// the write fails with "'dir/name' already exists; nothing was written".
bool WriteFileInFolder(const std::string& dir, const std::string& name,
                       std::span<const uint8_t> data, bool replace, std::string& error);
inline bool WriteFileAtomic(const std::string& path, std::string_view text, std::string& error,
                            FileAccess access = FileAccess::kUsual) {
  return WriteFileAtomic(
      path, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
      error, access);
}

}  // namespace lorvessan
