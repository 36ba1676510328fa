#include "base/unique_fd.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace lorvessan {
namespace {

// A pipe shows when its write end is closed: the read end then reads end of file.
struct Pipe {
  int read_end = -1, write_end = -1;
  Pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
      read_end = fds[0];
      write_end = fds[1];
    }
  }
  ~Pipe() { ::close(read_end); }
  bool WriterClosed() const {
    char byte;
    return ::read(read_end, &byte, 1) == 0;
  }
};

bool IsOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(UniqueFd, MovesTheDescriptorAndTheLastOwnerClosesIt) {
  Pipe pipe;
  ASSERT_GE(pipe.write_end, 0);
  {
    UniqueFd first(pipe.write_end);
    UniqueFd second(std::move(first));
    EXPECT_FALSE(first.Valid());
    EXPECT_EQ(second.Get(), pipe.write_end);
    UniqueFd third;
    third = std::move(second);
    EXPECT_FALSE(second.Valid());
    EXPECT_FALSE(pipe.WriterClosed());  // still open, owned by third
  }
  EXPECT_TRUE(pipe.WriterClosed());
}

TEST(UniqueFd, TakingANewDescriptorClosesTheOldOne) {
  Pipe a, b;
  ASSERT_GE(a.write_end, 0);
  ASSERT_GE(b.write_end, 0);
  UniqueFd fd(a.write_end);
  fd = UniqueFd(b.write_end);
  EXPECT_TRUE(a.WriterClosed());
  fd.Reset();
  EXPECT_TRUE(b.WriterClosed());
  EXPECT_FALSE(fd.Valid());
}

TEST(UniqueFd, ReleaseKeepsTheDescriptorOpen) {
  Pipe pipe;
  ASSERT_GE(pipe.write_end, 0);
  int fd = -1;
  {
    UniqueFd owner(pipe.write_end);
    fd = owner.Release();
    EXPECT_FALSE(owner.Valid());
  }
  EXPECT_TRUE(IsOpen(fd));
  ::close(fd);
}

TEST(UniqueFd, CloseReportsTheSystemsError) {
  Pipe pipe;
  ASSERT_GE(pipe.write_end, 0);
  UniqueFd open(pipe.write_end);
  EXPECT_EQ(open.Close(), 0);
  EXPECT_FALSE(open.Valid());
  EXPECT_TRUE(pipe.WriterClosed());
  EXPECT_EQ(open.Close(), 0);  // nothing left to close
  // A number that names no open file: close fails, and says why.
  int unused = ::dup(pipe.read_end);
  ASSERT_GE(unused, 0);
  ::close(unused);
  UniqueFd stale(unused);
  EXPECT_EQ(stale.Close(), EBADF);
  EXPECT_FALSE(stale.Valid());
}

}  // namespace
}  // namespace lorvessan
