#pragma once
// An open file descriptor with one owner, so that every way out of a function closes it.

#include <unistd.h>

#include <cerrno>

namespace lorvessan {

/// Owns a file descriptor (or none, -1) and closes it when destroyed; moves, never copies.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { Reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  /// Gives the descriptor up without closing it; the object is then empty.
  int Release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  /// Closes the descriptor held (its close error is lost) and takes fd instead.
  void Reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  /// Closes now, for a caller that must know: 0, or the errno of the failed close (a write
  /// that the file system could only refuse here). The object is empty afterwards either way.
  int Close() {
    if (fd_ < 0) return 0;
    int result = ::close(Release());
    return result == 0 ? 0 : errno;
  }

 private:
  int fd_ = -1;
};

}  // namespace lorvessan
