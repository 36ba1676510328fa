// A small file that claims a picture within the pixel limit but beyond the memory the process may
// use: the command must end with a message and status 1, never with an abort.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "support/sanitizers.h"
#include "support/temp_dir.h"

namespace lorvessan {
namespace {

using testing::kSanitized;

// Runs lorvessan-cli with its address space limited; the exit status and what it said on stderr.
std::pair<int, std::string> RunLimited(const std::vector<std::string>& args, rlim_t bytes) {
  int fds[2];
  if (::pipe(fds) != 0) return {-1, "pipe"};
  pid_t child = ::fork();
  if (child == 0) {
    ::dup2(fds[1], 2);
    ::close(fds[0]);
    rlimit limit{bytes, bytes};
    ::setrlimit(RLIMIT_AS, &limit);
    std::string binary = testing::BinDir() + "/lorvessan-cli";
    std::vector<char*> argv{binary.data()};
    std::vector<std::string> copy = args;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(binary.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  std::string err;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) err.append(buffer, size_t(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (WIFSIGNALED(status)) return {128 + WTERMSIG(status), err};
  return {WEXITSTATUS(status), err};
}

TEST(OutOfMemory, AHugeClaimedPictureEndsWithAMessageNotAnAbort) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers reserve more address space than the limit";
  testing::TempDir dir;
  for (const char* file : {"png_16384x16384.png", "jpeg_16384x16384.jpg", "tiff_16384x16384.tif",
                           "ico_png_16384x16384.ico"}) {
    SCOPED_TRACE(file);
    auto [status, err] = RunLimited(
        {"convert", testing::DataFile(std::string("bombs/") + file), dir.File("out.bmp")},
        rlim_t(600) << 20);
    EXPECT_EQ(status, 1) << err;
    EXPECT_FALSE(err.empty());
  }
}

}  // namespace
}  // namespace lorvessan
