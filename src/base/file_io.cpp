#include "base/file_io.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "base/unique_fd.h"

namespace lorvessan {

namespace {

std::string SystemError(const char* what, const std::string& path, int err) {
  return std::string(what) + " '" + path + "': " + std::strerror(err);
}

// New files get the usual permissions under the process umask; read once, since umask()
// can only be queried by setting it.
mode_t DefaultFileMode() {
  static const mode_t mode = [] {
    mode_t mask = ::umask(022);
    ::umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
  }();
  return mode;
}

// mkostemp replaces the six X.
constexpr std::string_view kTemporarySuffix = ".tmp-XXXXXX";

}  // namespace

bool IsAtomicWriteTemporary(std::string_view name) {
  const size_t slash = name.rfind('/');
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  const size_t letters = 6, tag = kTemporarySuffix.size() - letters;
  if (name.size() <= kTemporarySuffix.size()) return false;
  const std::string_view tail = name.substr(name.size() - kTemporarySuffix.size());
  if (tail.substr(0, tag) != kTemporarySuffix.substr(0, tag)) return false;
  for (char c : tail.substr(tag))
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  return true;
}

bool IsAtomicWriteTemporaryOf(std::string_view name, std::string_view target) {
  return name.size() == target.size() + kTemporarySuffix.size() && name.starts_with(target) &&
         name.find('/') == std::string_view::npos && IsAtomicWriteTemporary(name);
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& out, std::string& error,
                   uint64_t max_bytes) {
  out.clear();
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.Valid()) {
    error = SystemError("Cannot open", path, errno);
    return false;
  }
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0) {
    error = SystemError("Cannot read", path, errno);
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    error = SystemError("Cannot read", path, EISDIR);
    return false;
  }
  if (st.st_size > 0 && static_cast<uint64_t>(st.st_size) > max_bytes) {
    error = "Cannot read '" + path + "': file too large";
    return false;
  }
  if (st.st_size > 0) out.reserve(static_cast<size_t>(st.st_size));
  uint8_t chunk[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd.Get(), chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = SystemError("Cannot read", path, errno);
      out.clear();
      return false;
    }
    if (n == 0) break;
    if (out.size() + static_cast<size_t>(n) > max_bytes) {
      error = "Cannot read '" + path + "': file too large";
      out.clear();
      return false;
    }
    out.insert(out.end(), chunk, chunk + n);
  }
  return true;
}
bool WriteFileAtomic(const std::string& path, std::span<const uint8_t> data, std::string& error) {
  std::span<const uint8_t> parts[] = {data};
  return WriteFileAtomic(path, parts, error);
}

namespace {

// 0 once every byte is written, otherwise the errno of the failure.
int WriteAll(int fd, std::span<const uint8_t> data) {
  const uint8_t* p = data.data();
  size_t left = data.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return 0;
}

// Copies a piece of another file inside the kernel; where the file systems cannot do that, the
// bytes go through a small buffer instead.
int CopyRange(int fd, const FileRange& range) {
  loff_t offset = loff_t(range.offset);
  uint64_t left = range.length;
  while (left > 0) {
    ssize_t n = ::copy_file_range(range.fd, &offset, fd, nullptr, size_t(left), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP))
      break;
    if (n < 0) return errno;
    if (n == 0) return EIO;  // the source became shorter while we copied
    left -= uint64_t(n);
  }
  std::vector<uint8_t> buffer(left > 0 ? size_t{1} << 20 : 0);
  while (left > 0) {
    ssize_t n = ::pread(range.fd, buffer.data(), size_t(std::min<uint64_t>(left, buffer.size())),
                        offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    if (int err = WriteAll(fd, {buffer.data(), size_t(n)})) return err;
    offset += n;
    left -= uint64_t(n);
  }
  return 0;
}

}  // namespace

bool WriteFileAtomic(const std::string& path, std::span<const std::span<const uint8_t>> parts,
                     std::string& error) {
  return WriteFileAtomic(path, parts, FileRange{}, error);
}

bool WriteFileAtomic(const std::string& path, std::span<const std::span<const uint8_t>> parts,
                     const FileRange& tail, std::string& error) {
  if (path.empty()) {
    error = "Cannot write a file without a name";
    return false;
  }
  struct stat target {};
  bool exists = ::stat(path.c_str(), &target) == 0;
  if (exists && S_ISDIR(target.st_mode)) {
    error = SystemError("Cannot write", path, EISDIR);
    return false;
  }
  std::string temp = path + std::string(kTemporarySuffix);
  UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (!fd.Valid()) {
    error = SystemError("Cannot write", path, errno);
    return false;
  }
  // Every failure from here on closes and removes the temporary file.
  auto fail = [&](int err) {
    fd.Reset();
    ::unlink(temp.c_str());
    error = SystemError("Cannot write", path, err);
    return false;
  };
  for (std::span<const uint8_t> part : parts) {
    if (int err = WriteAll(fd.Get(), part)) return fail(err);
  }
  if (tail.length > 0) {
    if (int err = CopyRange(fd.Get(), tail)) return fail(err);
  }
  // An overwritten file keeps its permissions; a new one gets the default under the umask.
  if (::fchmod(fd.Get(), exists ? (target.st_mode & 07777) : DefaultFileMode()) != 0)
    return fail(errno);
  // When a file is replaced, the new data must be on the disk before the name moves to it:
  // otherwise a crash just after the rename can leave an empty file where the old one was, and
  // some file systems report a full disk only here. A new file replaces nothing, and skipping
  // the flush there keeps conversions and batch outputs at the speed of the page cache.
  if (exists && ::fsync(fd.Get()) != 0) return fail(errno);
  if (int err = fd.Close()) return fail(err);
  if (::rename(temp.c_str(), path.c_str()) != 0) return fail(errno);
  return true;
}

FileView::~FileView() {
  if (mapped_) ::munmap(const_cast<uint8_t*>(data_), size_);
}

namespace {
constexpr uint64_t kReadBelow = uint64_t{1} << 20;
}  // namespace

bool FileView::Open(const std::string& path, std::string& error, uint64_t max_bytes) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.Valid()) {
    error = SystemError("Cannot open", path, errno);
    return false;
  }
  struct stat st {};
  // A small file is read instead: mapping and unmapping it costs more than the copy, and in a
  // process of many threads every unmapping interrupts all of them.
  if (::fstat(fd.Get(), &st) == 0 && S_ISREG(st.st_mode) && uint64_t(st.st_size) >= kReadBelow) {
    if (static_cast<uint64_t>(st.st_size) > max_bytes) {
      error = "Cannot read '" + path + "': file too large";
      return false;
    }
    void* p = ::mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd.Get(), 0);
    if (p != MAP_FAILED) {
      fd_ = std::move(fd);  // kept, so that pieces of the file can be copied without mapping them
      data_ = static_cast<const uint8_t*>(p);
      size_ = size_t(st.st_size);
      mapped_ = true;
      return true;
    }
  }
  fd.Reset();  // the whole-file reader opens it again
  // Small, or not mappable (a pipe, an empty or special file): read it instead.
  if (!ReadWholeFile(path, copy_, error, max_bytes)) return false;
  data_ = copy_.data();
  size_ = copy_.size();
  return true;
}

}  // namespace lorvessan
