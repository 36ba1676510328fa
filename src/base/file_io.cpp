#include "base/file_io.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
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

}  // namespace

UniqueFd OpenToRead(const std::string& path, bool pipes, struct stat& st, std::string& error) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd.Valid()) {
    error = SystemError("Cannot open", path, errno);
    return fd;
  }
  if (::fstat(fd.Get(), &st) != 0) {
    error = SystemError("Cannot read", path, errno);
    return UniqueFd();
  }
  if (pipes && S_ISDIR(st.st_mode)) {
    error = SystemError("Cannot read", path, EISDIR);
    return UniqueFd();
  }
  const bool pipe = S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode);
  if (!S_ISREG(st.st_mode) && !(pipes && pipe)) {
    error = "Cannot read '" + path + "': not a regular file";
    return UniqueFd();
  }
  int flags = ::fcntl(fd.Get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    error = SystemError("Cannot read", path, errno);
    return UniqueFd();
  }
  return fd;
}

namespace {

std::string TooLarge(const std::string& path) {
  return "Cannot read '" + path + "': file too large";
}

// read() that retries an interrupted call: the byte count, or -1 with errno.
ssize_t ReadSome(int fd, void* data, size_t length) {
  for (;;) {
    ssize_t n = ::read(fd, data, length);
    if (n >= 0 || errno != EINTR) return n;
  }
}

// The rest of ReadFileWithin, on a file OpenToRead has opened.
ReadStatus ReadOpenFile(const UniqueFd& fd, const struct stat& st, const std::string& path,
                        std::vector<uint8_t>& out, std::string& error, uint64_t max_bytes) {
  const bool regular = S_ISREG(st.st_mode);
  if (regular && uint64_t(st.st_size) > max_bytes) {
    error = TooLarge(path);
    return ReadStatus::kTooLarge;
  }
  // One byte past the bound shows a stream that goes on; a regular file is read at its size
  // (plus that byte, to see it has not grown), a stream in a buffer that doubles up to the bound.
  const uint64_t limit = max_bytes + 1;
  uint64_t want = regular ? uint64_t(st.st_size) + 1 : uint64_t{1} << 16;
  size_t got = 0;
  out.resize(size_t(std::min(want, limit)));
  for (;;) {
    if (got == out.size()) {
      if (out.size() >= limit) {
        out.clear();
        error = TooLarge(path);
        return ReadStatus::kTooLarge;
      }
      out.resize(size_t(std::min<uint64_t>(limit, uint64_t(out.size()) * 2)));
    }
    ssize_t n = ReadSome(fd.Get(), out.data() + got, out.size() - got);
    if (n < 0) {
      error = SystemError("Cannot read", path, errno);
      out.clear();
      return ReadStatus::kFailed;
    }
    if (n == 0) break;
    got += size_t(n);
  }
  if (got > max_bytes) {
    out.clear();
    error = TooLarge(path);
    return ReadStatus::kTooLarge;
  }
  out.resize(got);
  return ReadStatus::kOk;
}

}  // namespace

ReadStatus ReadFileWithin(const std::string& path, std::vector<uint8_t>& out, std::string& error,
                          uint64_t max_bytes) {
  out.clear();
  struct stat st {};
  UniqueFd fd = OpenToRead(path, true, st, error);
  if (!fd.Valid()) return ReadStatus::kFailed;
  return ReadOpenFile(fd, st, path, out, error, max_bytes);
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& out, std::string& error,
                   uint64_t max_bytes) {
  return ReadFileWithin(path, out, error, max_bytes) == ReadStatus::kOk;
}

bool ReadFirstLine(const std::string& path, std::string& line, std::string& error,
                   size_t max_line) {
  line.clear();
  struct stat st {};
  UniqueFd fd = OpenToRead(path, true, st, error);
  if (!fd.Valid()) return false;
  // Room for the longest line and its CR LF; nothing past a line end that has arrived is read.
  line.resize(max_line + 2);
  size_t got = 0, end = std::string::npos;
  while (got < line.size()) {
    ssize_t n = ReadSome(fd.Get(), line.data() + got, line.size() - got);
    if (n < 0) {
      const int err = errno;
      explicit_bzero(line.data(), line.size());
      line.clear();
      error = SystemError("Cannot read", path, err);
      return false;
    }
    if (n == 0) break;
    size_t found = line.find('\n', got);
    got += size_t(n);
    if (found != std::string::npos && found < got) {
      end = found;
      break;
    }
  }
  size_t length = end != std::string::npos ? end : got;
  if (end != std::string::npos && length > 0 && line[length - 1] == '\r') --length;
  explicit_bzero(line.data() + length, line.size() - length);
  line.resize(length);
  if (length > max_line) {
    explicit_bzero(line.data(), line.size());
    line.clear();
    error = "Cannot read '" + path + "': its first line is longer than " +
            std::to_string(max_line) + " bytes";
    return false;
  }
  return true;
}

bool WriteFileAtomic(const std::string& path, std::span<const uint8_t> data, std::string& error,
                     FileAccess access) {
  std::span<const uint8_t> parts[] = {data};
  return WriteFileAtomic(path, parts, FileRange{}, error, access);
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
    ssize_t n =
        ::pread(range.fd, buffer.data(), size_t(std::min<uint64_t>(left, buffer.size())), offset);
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

namespace {

// The temporary files being written, for the signal handler to remove: a fixed table, so that
// the handler touches nothing but these atomics, the paths and unlink(). A slot is taken
// (kSlotFilling) before its file is made and armed once the file's name is in it; the thread
// doing so has the cleanup signals blocked meanwhile, so a handler on another thread waits for
// the slot to settle instead of passing over a file that is about to exist.
enum SlotState : int { kSlotFree, kSlotFilling, kSlotArmed, kSlotTaken };
struct TempSlot {
  std::atomic<int> state{kSlotFree};
  char path[PATH_MAX];
};
constexpr size_t kTempSlots = 64;
TempSlot g_temp_slots[kTempSlots];
// Set by the handler before it looks at the table: no write makes a file after that.
std::atomic<bool> g_ending{false};
constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

}  // namespace

extern "C" {
static void RemoveTempFilesAndEnd(int sig) {
  g_ending.store(true);
  for (TempSlot& slot : g_temp_slots) {
    int state;
    while ((state = slot.state.load()) == kSlotFilling) {
    }
    int armed = kSlotArmed;
    if (state == kSlotArmed && slot.state.compare_exchange_strong(armed, kSlotTaken))
      ::unlink(slot.path);
  }
  // SA_RESETHAND has put the default action back; SA_NODEFER lets it act at once.
  ::raise(sig);
}
}

namespace {

void InstallTempCleanup() {
  static std::once_flag once;
  std::call_once(once, InstallTempFileCleanup);
}

// Holds a temporary file's absolute name in the table while it exists. Made with the cleanup
// signals blocked in this thread, before the file: Reserve takes a slot, Arm names the file in
// it. A full table (more writes at once than slots) or a name too long for a slot is simply not
// registered.
class TempRegistration {
 public:
  TempRegistration() { InstallTempCleanup(); }
  /// Takes a slot; false when the process is ending by a cleanup signal, and no file may be made.
  bool Reserve() {
    for (TempSlot& slot : g_temp_slots) {
      int free = kSlotFree;
      if (!slot.state.compare_exchange_strong(free, kSlotFilling)) continue;
      slot_ = &slot;
      break;
    }
    if (!g_ending.load()) return true;
    Release();
    return false;
  }
  /// Puts the made file's name in the slot, or gives the slot back when nothing was made.
  void Arm(const std::string& temp, bool made) {
    if (!slot_) return;
    std::string absolute = temp;
    if (made && temp[0] != '/') {
      char cwd[PATH_MAX];
      absolute = ::getcwd(cwd, sizeof cwd) ? std::string(cwd) + "/" + temp : std::string();
    }
    if (!made || absolute.empty() || absolute.size() >= PATH_MAX) {
      Release();
      return;
    }
    std::memcpy(slot_->path, absolute.c_str(), absolute.size() + 1);
    slot_->state.store(kSlotArmed);
  }
  ~TempRegistration() {
    int armed = kSlotArmed;
    if (slot_) slot_->state.compare_exchange_strong(armed, kSlotFree);
  }
  TempRegistration(const TempRegistration&) = delete;
  TempRegistration& operator=(const TempRegistration&) = delete;

 private:
  void Release() {
    if (slot_) slot_->state.store(kSlotFree);
    slot_ = nullptr;
  }
  TempSlot* slot_ = nullptr;
};

// The file a write to path replaces: path itself, or the end of its chain of symbolic links
// (a relative link counts from the link's own folder). False with ELOOP for an endless chain.
bool FollowLinks(std::string& path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    char target[PATH_MAX];
    ssize_t n = ::readlink(path.c_str(), target, sizeof target);
    if (n <= 0 || size_t(n) >= sizeof target) return true;  // let the write report it
    std::string next(target, size_t(n));
    size_t slash = path.rfind('/');
    if (next[0] != '/' && slash != std::string::npos) next = path.substr(0, slash + 1) + next;
    path = std::move(next);
  }
  errno = ELOOP;
  return false;
}

// The temporary file's template beside target: its name with ".tmp-XXXXXX", the name cut short
// so that the whole stays within the longest name a folder entry may have.
std::string TempTemplate(const std::string& target) {
  constexpr std::string_view kSuffix = ".tmp-XXXXXX";
  size_t slash = target.rfind('/');
  size_t name_start = slash == std::string::npos ? 0 : slash + 1;
  std::string name = target.substr(name_start);
  if (name.size() + kSuffix.size() > NAME_MAX) name.resize(NAME_MAX - kSuffix.size());
  return target.substr(0, name_start) + name + std::string(kSuffix);
}

}  // namespace

bool IsAtomicWriteTemporary(std::string_view name) {
  constexpr std::string_view kSuffix = ".tmp-XXXXXX";
  const size_t slash = name.rfind('/');
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  const size_t letters = 6, tag = kSuffix.size() - letters;
  if (name.size() <= kSuffix.size()) return false;
  const std::string_view tail = name.substr(name.size() - kSuffix.size());
  if (tail.substr(0, tag) != kSuffix.substr(0, tag)) return false;
  for (char c : tail.substr(tag))
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  return true;
}

bool IsAtomicWriteTemporaryOf(std::string_view name, std::string_view target) {
  if (name.find('/') != std::string_view::npos || target.find('/') != std::string_view::npos)
    return false;
  // The same template the writes make, so a name cut short to fit still matches its target.
  const std::string made = TempTemplate(std::string(target));
  const size_t stem = made.size() - 6;
  return name.size() == made.size() &&
         name.substr(0, stem) == std::string_view(made).substr(0, stem) &&
         IsAtomicWriteTemporary(name);
}

namespace {

// A FIFO or a character device takes the bytes as they come; O_NONBLOCK makes the open of a
// FIFO that nobody reads fail (ENXIO) instead of waiting for a reader.
bool WriteStraight(const std::string& path, std::span<const std::span<const uint8_t>> parts,
                   const FileRange& tail, std::string& error) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  int err = fd.Valid() ? 0 : errno;
  if (!err) {
    int flags = ::fcntl(fd.Get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0) err = errno;
  }
  for (size_t i = 0; !err && i < parts.size(); ++i) err = WriteAll(fd.Get(), parts[i]);
  if (!err && tail.length > 0) err = CopyRange(fd.Get(), tail);
  if (!err) err = fd.Close();
  if (err) error = SystemError("Cannot write", path, err);
  return err == 0;
}

}  // namespace

void InstallTempFileCleanup() {
  for (int sig : kCleanupSignals) {
    struct sigaction old {};
    if (::sigaction(sig, nullptr, &old) != 0) continue;
    if ((old.sa_flags & SA_SIGINFO) || old.sa_handler != SIG_DFL) continue;
    struct sigaction action {};
    action.sa_handler = RemoveTempFilesAndEnd;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    ::sigaction(sig, &action, nullptr);
  }
}

bool WriteFileAtomic(const std::string& path, std::span<const std::span<const uint8_t>> parts,
                     const FileRange& tail, std::string& error, FileAccess access) {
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
  if (exists && (S_ISFIFO(target.st_mode) || S_ISCHR(target.st_mode)))
    return WriteStraight(path, parts, tail, error);
  if (exists && !S_ISREG(target.st_mode)) {
    error = "Cannot write '" + path + "': not a regular file";
    return false;
  }
  std::string destination = path;
  if (!FollowLinks(destination)) {
    error = SystemError("Cannot write", path, errno);
    return false;
  }
  std::string temp = TempTemplate(destination);
  // The cleanup signals wait in this thread while the file is made and registered: delivered in
  // between (as signals are, on the way back from a system call), they would find it
  // unregistered. A handler on another thread waits for the reserved slot instead.
  sigset_t cleanup_signals, saved_mask;
  sigemptyset(&cleanup_signals);
  for (int sig : kCleanupSignals) sigaddset(&cleanup_signals, sig);
  ::pthread_sigmask(SIG_BLOCK, &cleanup_signals, &saved_mask);
  TempRegistration registered;
  UniqueFd fd;
  int create_error = EINTR;  // the process is ending by a signal: nothing more is made
  if (registered.Reserve()) {
    fd.Reset(::mkostemp(temp.data(), O_CLOEXEC));
    create_error = errno;
    registered.Arm(temp, fd.Valid());
  }
  ::pthread_sigmask(SIG_SETMASK, &saved_mask, nullptr);
  if (!fd.Valid()) {
    error = SystemError("Cannot write", path, create_error);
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
  // (mkostemp made the file 0600, so a secret is never readable by others on the way.)
  const mode_t mode = access == FileAccess::kOwnerOnly ? S_IRUSR | S_IWUSR
                      : exists                         ? (target.st_mode & 07777)
                                                       : DefaultFileMode();
  if (::fchmod(fd.Get(), mode) != 0) return fail(errno);
  // When a file is replaced, the new data must be on the disk before the name moves to it:
  // otherwise a crash just after the rename can leave an empty file where the old one was, and
  // some file systems report a full disk only here. A new file replaces nothing, and skipping
  // the flush there keeps conversions and batch outputs at the speed of the page cache.
  if (exists && ::fsync(fd.Get()) != 0) return fail(errno);
  if (int err = fd.Close()) return fail(err);
  if (::rename(temp.c_str(), destination.c_str()) != 0) return fail(errno);
  return true;
}

FileView::~FileView() {
  if (mapped_) ::munmap(const_cast<uint8_t*>(data_), size_);
}

namespace {
constexpr uint64_t kReadBelow = uint64_t{1} << 20;
}  // namespace

bool FileView::Open(const std::string& path, std::string& error, uint64_t max_bytes) {
  struct stat st {};
  UniqueFd fd = OpenToRead(path, true, st, error);
  if (!fd.Valid()) return false;
  // A small file is read instead: mapping and unmapping it costs more than the copy, and in a
  // process of many threads every unmapping interrupts all of them.
  if (S_ISREG(st.st_mode) && uint64_t(st.st_size) >= kReadBelow) {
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
  // Small, or not mappable (a pipe, an empty file): read it instead.
  if (ReadOpenFile(fd, st, path, copy_, error, max_bytes) != ReadStatus::kOk) return false;
  data_ = copy_.data();
  size_ = copy_.size();
  return true;
}

namespace {

// A file with no name yet, in dir: O_TMPFILE where the file system has it, so a process killed
// while writing leaves nothing behind; otherwise a temporary name, removed by the cleanup
// signals and by every failure.
struct UnnamedFile {
  UniqueFd fd;
  std::string temp;  // empty for O_TMPFILE
  std::optional<TempRegistration> registered;
};

bool CreateUnnamedFile(int dir_fd, const std::string& dir, const std::string& name,
                       UnnamedFile& file, int& err) {
  file.fd = UniqueFd(::openat(dir_fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
  if (file.fd.Valid()) return true;
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT) {
    err = errno;
    return false;
  }
  std::string temp = TempTemplate(dir + "/" + name);
  sigset_t cleanup_signals, saved_mask;
  sigemptyset(&cleanup_signals);
  for (int sig : kCleanupSignals) sigaddset(&cleanup_signals, sig);
  ::pthread_sigmask(SIG_BLOCK, &cleanup_signals, &saved_mask);
  // mkostemp creates with 0600 and O_EXCL, so it never opens through a planted link.
  file.registered.emplace();
  err = EINTR;  // the process is ending by a signal: nothing more is made
  if (file.registered->Reserve()) {
    file.fd = UniqueFd(::mkostemp(temp.data(), O_CLOEXEC));
    err = errno;
    file.registered->Arm(temp, file.fd.Valid());
  }
  if (file.fd.Valid()) file.temp = temp;
  ::pthread_sigmask(SIG_SETMASK, &saved_mask, nullptr);
  return file.fd.Valid();
}

// A random name beside the target for a file about to be renamed over it.
std::string SpareName(const std::string& name) {
  std::string spare = TempTemplate(name);
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  static std::atomic<uint64_t> counter{0};
  uint64_t v = uint64_t(::getpid()) * 0x9E3779B97F4A7C15ull ^ ++counter * 0xD1B54A32D192ED03ull ^
               uint64_t(reinterpret_cast<uintptr_t>(&spare));
  for (size_t i = spare.size() - 6; i < spare.size(); ++i, v /= 36) spare[i] = kLetters[v % 36];
  return spare;
}

}  // namespace

bool WriteFileInFolder(const std::string& dir, const std::string& name,
                       std::span<const uint8_t> data, bool replace, std::string& error) {
  const std::string folder = dir.empty() ? std::string(".") : dir;
  const std::string path = folder + "/" + name;
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
    error = "Cannot write '" + path + "': not a plain file name";
    return false;
  }
  UniqueFd dir_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir_fd.Valid()) {
    error = SystemError("Cannot write in", folder, errno);
    return false;
  }
  struct stat existing {};
  if (::fstatat(dir_fd.Get(), name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
    if (!replace) {
      error = "'" + path + "' already exists; nothing was written";
      return false;
    }
    if (S_ISDIR(existing.st_mode)) {
      error = SystemError("Cannot write", path, EISDIR);
      return false;
    }
  }
  UnnamedFile file;
  int err = 0;
  if (!CreateUnnamedFile(dir_fd.Get(), folder, name, file, err)) {
    error = SystemError("Cannot write", path, err);
    return false;
  }
  auto fail = [&](int e) {
    file.fd.Reset();
    if (!file.temp.empty()) ::unlink(file.temp.c_str());
    error = e == EEXIST ? "'" + path + "' already exists; nothing was written"
                        : SystemError("Cannot write", path, e);
    return false;
  };
  if (int e = WriteAll(file.fd.Get(), data)) return fail(e);
  // Owner only, whatever the umask allows: the bytes were sealed for one person.
  if (::fchmod(file.fd.Get(), 0600) != 0) return fail(errno);
  if (replace && ::fsync(file.fd.Get()) != 0) return fail(errno);
  if (file.temp.empty()) {
    // Give the unnamed file a name. linkat never replaces and never follows a link at the new
    // name, so without replace a file that appeared meanwhile (a dangling link too) is kept.
    const std::string self = "/proc/self/fd/" + std::to_string(file.fd.Get());
    const std::string target = replace ? SpareName(name) : name;
    if (::linkat(AT_FDCWD, self.c_str(), dir_fd.Get(), target.c_str(), AT_SYMLINK_FOLLOW) != 0)
      return fail(errno);
    if (replace && ::renameat(dir_fd.Get(), target.c_str(), dir_fd.Get(), name.c_str()) != 0) {
      const int e = errno;
      ::unlinkat(dir_fd.Get(), target.c_str(), 0);
      return fail(e);
    }
    if (int e = file.fd.Close()) return fail(e);
    return true;
  }
  if (int e = file.fd.Close()) return fail(e);
  const std::string temp_name = file.temp.substr(file.temp.rfind('/') + 1);
  // rename replaces a link itself; link never replaces anything.
  if (replace) {
    if (::renameat(dir_fd.Get(), temp_name.c_str(), dir_fd.Get(), name.c_str()) != 0)
      return fail(errno);
    return true;
  }
  if (::linkat(dir_fd.Get(), temp_name.c_str(), dir_fd.Get(), name.c_str(), 0) != 0)
    return fail(errno);
  ::unlinkat(dir_fd.Get(), temp_name.c_str(), 0);
  return true;
}

}  // namespace lorvessan
