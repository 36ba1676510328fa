#include <fcntl.h>
#include <stdlib.h>
#include <sys/types.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "base/file_io.h"
#include "support/temp_dir.h"

namespace lorvessan {
namespace {

using testing::ReadFileBytes;
using testing::TempDir;
using testing::WriteFileBytes;

bool NoTempFilesLeft(const TempDir& dir) {
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    if (entry.path().string().find(".tmp-") != std::string::npos) return false;
  return true;
}

TEST(WriteFileAtomic, ReplacesTheFileAndKeepsItsMode) {
  TempDir dir;
  std::string path = dir.File("out.txt");
  WriteFileBytes(path, "old");
  ::chmod(path.c_str(), 0640);
  std::string error;
  ASSERT_TRUE(WriteFileAtomic(path, std::string_view("new contents"), error)) << error;
  EXPECT_EQ(ReadFileBytes(path), "new contents");
  struct stat st {};
  ::stat(path.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_TRUE(NoTempFilesLeft(dir));
}

TEST(WriteFileAtomic, FailuresLeaveTheOldFileAndSayWhy) {
  TempDir dir;
  std::filesystem::create_directory(dir.File("folder"));
  std::filesystem::create_directory(dir.File("locked"));
  WriteFileBytes(dir.File("locked/keep.txt"), "precious");
  ::chmod(dir.File("locked").c_str(), 0555);
  struct Case {
    std::string path;
    const char* reason;
  } cases[] = {
      {dir.File("folder"), "Is a directory"},
      {dir.File("missing/x.txt"), "No such file or directory"},
      {"", "without a name"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(WriteFileAtomic(c.path, std::string_view("data"), error));
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
  if (::geteuid() != 0) {  // root writes into read-only folders anyway
    std::string error;
    EXPECT_FALSE(WriteFileAtomic(dir.File("locked/keep.txt"), std::string_view("x"), error));
    EXPECT_NE(error.find("Permission denied"), std::string::npos) << error;
  }
  EXPECT_EQ(ReadFileBytes(dir.File("locked/keep.txt")), "precious");
  EXPECT_TRUE(NoTempFilesLeft(dir));
}

// A full disk, made real with a file-size limit in a child process.
TEST(WriteFileAtomic, AFullDiskLeavesTheOldFile) {
  TempDir dir;
  std::string path = dir.File("big.bin");
  std::string source_path = dir.File("source.bin");
  WriteFileBytes(path, "old contents");
  WriteFileBytes(source_path, std::string(100000, 'y'));
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);  // write() then fails with EFBIG instead of killing us
    struct rlimit limit {
      4096, 4096
    };
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::string data(100000, 'x');
    std::string error;
    bool ok = WriteFileAtomic(path, std::string_view(data), error);
    bool refused = !ok && error.find("File too large") != std::string::npos;
    // The same when the bytes are copied from another file by the kernel.
    int source = ::open(source_path.c_str(), O_RDONLY);
    if (source < 0) ::_exit(2);
    ok = WriteFileAtomic(path, {}, FileRange{source, 0, data.size()}, error);
    refused = refused && !ok && error.find("File too large") != std::string::npos;
    ::_exit(refused ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(ReadFileBytes(path), "old contents");
  EXPECT_TRUE(NoTempFilesLeft(dir));
}

// A piece of another file after a header: copied in the kernel on one file system, through a
// buffer across file systems (a source in /dev/shm, where it exists, cannot be copied in place).
TEST(WriteFileAtomic, AppendsAPieceOfAnotherFile) {
  TempDir dir;
  std::string source(3 << 20, '\0');
  for (size_t i = 0; i < source.size(); ++i) source[i] = char(i * 7 + i / 4096);
  std::vector<std::string> sources = {dir.File("source.bin")};
  std::string shm = "/dev/shm/lorvessan-range-" + std::to_string(::getpid());
  if (std::filesystem::is_directory("/dev/shm")) sources.push_back(shm);
  for (const std::string& source_path : sources) {
    WriteFileBytes(source_path, source);
    FileView view;
    std::string error;
    ASSERT_TRUE(view.Open(source_path, error, source.size())) << error;
    ASSERT_GE(view.Descriptor(), 0);
    std::string head = "HEAD";
    std::span<const uint8_t> parts[] = {
        {reinterpret_cast<const uint8_t*>(head.data()), head.size()}};
    FileRange range{view.Descriptor(), 5, source.size() - 9};
    ASSERT_TRUE(WriteFileAtomic(dir.File("out.bin"), parts, range, error)) << error;
    EXPECT_EQ(ReadFileBytes(dir.File("out.bin")), head + source.substr(5, source.size() - 9))
        << source_path;
  }
  std::filesystem::remove(shm);
  EXPECT_TRUE(NoTempFilesLeft(dir));
}

TEST(WriteFileAtomic, APieceLongerThanItsFileFailsAndLeavesNothing) {
  TempDir dir;
  WriteFileBytes(dir.File("short.bin"), "0123456789");
  WriteFileBytes(dir.File("out.bin"), "old contents");
  int source = ::open(dir.File("short.bin").c_str(), O_RDONLY);
  ASSERT_GE(source, 0);
  std::string error;
  FileRange range{source, 4, 100};
  EXPECT_FALSE(WriteFileAtomic(dir.File("out.bin"), {}, range, error));
  ::close(source);
  EXPECT_NE(error.find("Cannot write"), std::string::npos) << error;
  EXPECT_EQ(ReadFileBytes(dir.File("out.bin")), "old contents");
  EXPECT_TRUE(NoTempFilesLeft(dir));
}

TEST(FileView, ReadsRegularFilesAndReportsMissingOnes) {
  TempDir dir;
  WriteFileBytes(dir.File("a.bin"), std::string("abc\0def", 7));
  FileView view;
  std::string error;
  ASSERT_TRUE(view.Open(dir.File("a.bin"), error, 7));
  EXPECT_EQ(std::string(view.Bytes().begin(), view.Bytes().end()), std::string("abc\0def", 7));
  FileView missing;
  EXPECT_FALSE(missing.Open(dir.File("nope"), error, 7));
  EXPECT_NE(error.find("No such file"), std::string::npos);
  FileView too_big;
  EXPECT_FALSE(too_big.Open(dir.File("a.bin"), error, 3));
  EXPECT_NE(error.find("too large"), std::string::npos);
}

// Batch runs leave out what a killed write left behind, and only that.
TEST(IsAtomicWriteTemporary, KnowsTheNamesOfUnfinishedWrites) {
  const struct {
    const char* name;
    bool temporary;
  } cases[] = {
      {"photo.jpg.tmp-a1B2c3", true},
      {"/archive/2020/photo.jpg.tmp-ZZZZZZ", true},
      {"photo.jpg", false},
      {"photo.tmp-a1B2c", false},
      {"photo.tmp-a1B2c3.jpg", false},
      {"photo.jpg.tmp-a1-2c3", false},
      {".tmp-a1B2c3", false},
      {"dir.tmp-a1B2c3/photo.jpg", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsAtomicWriteTemporary(c.name), c.temporary) << c.name;
  EXPECT_TRUE(IsAtomicWriteTemporaryOf("a.jpg.tmp-a1B2c3", "a.jpg"));
  EXPECT_FALSE(IsAtomicWriteTemporaryOf("a.jpg2.tmp-a1B2c3", "a.jpg"));
  EXPECT_FALSE(IsAtomicWriteTemporaryOf("a.jpg.tmp-a1B2c3", "a.jp"));
}

}  // namespace
}  // namespace lorvessan

namespace lorvessan {
namespace {

using testing::ReadFileBytes;
using testing::TempDir;
using testing::WriteFileBytes;

// Runs body in a child that an alarm ends after 10 s, so that a read waiting for ever fails the
// test instead of holding it; the child's exit status is body's answer (0: as expected).
int InChildWithin10s(const std::function<int()>& body) {
  pid_t child = ::fork();
  if (child == 0) {
    ::alarm(10);
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

// A writer that feeds the FIFO without end (until nobody reads), in a child of its own; it
// returns once the writer is connected, which a reader held meanwhile shows.
pid_t FeedForever(const std::string& fifo, const std::string& chunk) {
  int held = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  pid_t writer = ::fork();
  if (writer == 0) {
    std::signal(SIGPIPE, SIG_DFL);
    int fd = ::open(fifo.c_str(), O_WRONLY);
    for (;;)
      if (::write(fd, chunk.data(), chunk.size()) < 0) ::_exit(0);
  }
  struct pollfd ready {
    held, POLLIN, 0
  };
  ::poll(&ready, 1, 5000);
  ::close(held);
  return writer;
}

// Every read of a named file stays within its bound: a device is refused, a FIFO without a
// writer reads as empty at once, a FIFO without end stops at the bound.
TEST(ReadFileWithin, DevicesAndPipesStayWithinTheBound) {
  TempDir dir;
  const std::string fifo = dir.File("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    const char* name;
    std::function<int()> body;
  } cases[] = {
      {"/dev/zero is refused",
       [] {
         std::vector<uint8_t> out;
         std::string error;
         ReadStatus s = ReadFileWithin("/dev/zero", out, error, uint64_t{1} << 34);
         return s == ReadStatus::kFailed && error.find("not a regular file") != std::string::npos
                    ? 0
                    : 1;
       }},
      {"a FIFO with no writer reads as empty",
       [&] {
         std::vector<uint8_t> out;
         std::string error;
         return ReadFileWithin(fifo, out, error, 1000) == ReadStatus::kOk && out.empty() ? 0 : 1;
       }},
      {"a FIFO without end stops at the bound",
       [&] {
         pid_t writer = FeedForever(fifo, std::string(4096, 'z'));
         std::vector<uint8_t> out;
         std::string error;
         ReadStatus s = ReadFileWithin(fifo, out, error, 100000);
         ::kill(writer, SIGKILL);
         ::waitpid(writer, nullptr, 0);
         return s == ReadStatus::kTooLarge && out.empty() &&
                        error.find("too large") != std::string::npos
                    ? 0
                    : 1;
       }},
      {"a FIFO's first line",
       [&] {
         pid_t writer = FeedForever(fifo, "secret key\r\nrest\n");
         std::string line, error;
         bool ok = ReadFirstLine(fifo, line, error, 64);
         ::kill(writer, SIGKILL);
         ::waitpid(writer, nullptr, 0);
         return ok && line == "secret key" ? 0 : 1;
       }},
      {"a FIFO whose first line never ends",
       [&] {
         pid_t writer = FeedForever(fifo, std::string(4096, 'k'));
         std::string line, error;
         bool ok = ReadFirstLine(fifo, line, error, 4096);
         ::kill(writer, SIGKILL);
         ::waitpid(writer, nullptr, 0);
         return !ok && line.empty() && error.find("longer than 4096") != std::string::npos ? 0 : 1;
       }},
      {"a FileView of a FIFO with no writer",
       [&] {
         FileView view;
         std::string error;
         return view.Open(fifo, error, 1000) && view.Bytes().empty() ? 0 : 1;
       }},
      {"a FileView of /dev/zero",
       [] {
         FileView view;
         std::string error;
         return !view.Open("/dev/zero", error, uint64_t{1} << 34) ? 0 : 1;
       }},
  };
  for (const Case& c : cases) EXPECT_EQ(InChildWithin10s(c.body), 0) << c.name;
}

TEST(ReadFirstLine, TakesTheFirstLineOfAFileAndNoMore) {
  TempDir dir;
  struct Case {
    std::string contents;
    bool ok;
    std::string line;
  } cases[] = {
      {"abc\ndef\n", true, "abc"},
      {"abc\r\ndef", true, "abc"},
      {"abc", true, "abc"},
      {"", true, ""},
      {std::string(8, 'x') + "\n", true, std::string(8, 'x')},
      {std::string(9, 'x') + "\n", false, ""},  // longer than the bound of 8
      {std::string(100, 'x'), false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.contents);
    WriteFileBytes(dir.File("key"), c.contents);
    std::string line = "old", error;
    EXPECT_EQ(ReadFirstLine(dir.File("key"), line, error, 8), c.ok) << error;
    EXPECT_EQ(line, c.line);
    // Nothing after the line stays in the string's memory.
    std::string owned(line.data(), line.capacity());
    EXPECT_EQ(owned.find("def"), std::string::npos);
  }
  std::string line, error;
  EXPECT_FALSE(ReadFirstLine(dir.File("missing"), line, error, 8));
  EXPECT_NE(error.find("No such file"), std::string::npos);
}

// A symbolic link stays a link and its target gets the bytes; a FIFO and a terminal take them as
// they are; none is replaced by a regular file.
TEST(WriteFileAtomic, WritesThroughLinksFifosAndDevices) {
  TempDir dir;
  std::filesystem::create_directory(dir.File("real"));
  WriteFileBytes(dir.File("real/target.txt"), "old");
  std::filesystem::create_symlink("real/target.txt", dir.File("link"));
  std::filesystem::create_symlink("link", dir.File("link2"));
  std::filesystem::create_symlink("real/new.txt", dir.File("dangling"));
  std::string error;
  ASSERT_TRUE(WriteFileAtomic(dir.File("link2"), std::string_view("through"), error)) << error;
  EXPECT_TRUE(std::filesystem::is_symlink(dir.File("link")));
  EXPECT_TRUE(std::filesystem::is_symlink(dir.File("link2")));
  EXPECT_EQ(ReadFileBytes(dir.File("real/target.txt")), "through");
  ASSERT_TRUE(WriteFileAtomic(dir.File("dangling"), std::string_view("made"), error)) << error;
  EXPECT_TRUE(std::filesystem::is_symlink(dir.File("dangling")));
  EXPECT_EQ(ReadFileBytes(dir.File("real/new.txt")), "made");
  EXPECT_TRUE(NoTempFilesLeft(dir));

  // A FIFO with a reader gets the bytes; one without a reader is refused, not waited on.
  const std::string fifo = dir.File("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(InChildWithin10s([&] {
              std::string e;
              return WriteFileAtomic(fifo, std::string_view("x"), e) ? 1 : 0;
            }),
            0);
  int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_TRUE(WriteFileAtomic(fifo, std::string_view("piped"), error)) << error;
  char got[16] = {};
  EXPECT_EQ(::read(reader, got, sizeof got), 5);
  EXPECT_EQ(std::string(got), "piped");
  ::close(reader);
  EXPECT_TRUE(std::filesystem::is_fifo(fifo));

  // A character device: the far side of a pseudo-terminal, which we own.
  int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const std::string terminal = ::ptsname(master);
  EXPECT_TRUE(WriteFileAtomic(terminal, std::string_view("typed"), error)) << error;
  char echoed[16] = {};
  EXPECT_EQ(::read(master, echoed, sizeof echoed), 5);
  EXPECT_EQ(std::string(echoed), "typed");
  ::close(master);
}

// The longest names a folder entry may have are written; the temporary name stays within it.
TEST(WriteFileAtomic, WritesNamesUpToTheLongestAllowed) {
  TempDir dir;
  for (size_t length : {244u, 245u, 250u, 255u}) {
    const std::string path = dir.File(std::string(length, 'n'));
    std::string error;
    EXPECT_TRUE(WriteFileAtomic(path, std::string_view("long"), error)) << length << ": " << error;
    EXPECT_EQ(ReadFileBytes(path), "long");
    EXPECT_TRUE(WriteFileAtomic(path, std::string_view("again"), error)) << error;
    EXPECT_EQ(ReadFileBytes(path), "again");
  }
  EXPECT_TRUE(NoTempFilesLeft(dir));
}

// SIGINT or SIGTERM in the middle of a write removes the temporary file; the process still ends
// by that signal. The writer is stopped while its temporary file exists, then signalled.
TEST(WriteFileAtomic, AnInterruptRemovesTheTemporaryFile) {
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig);
    TempDir dir;
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // A shell's background job starts with SIGINT ignored, which is then left so.
      std::signal(sig, SIG_DFL);
      InstallTempFileCleanup();
      std::string data(8 << 20, 'w');
      std::string error;
      for (;;) WriteFileAtomic(dir.File("out.bin"), std::string_view(data), error);
    }
    bool caught = false;
    for (int attempt = 0; attempt < 10000 && !caught; ++attempt) {
      ::usleep(1000);
      ::kill(child, SIGSTOP);
      ::waitpid(child, nullptr, WUNTRACED);
      caught = !NoTempFilesLeft(dir);
      if (!caught) ::kill(child, SIGCONT);
    }
    if (!caught) {
      ::kill(child, SIGKILL);
      ::waitpid(child, nullptr, 0);
    }
    ASSERT_TRUE(caught);
    ::kill(child, sig);
    ::kill(child, SIGCONT);
    int status = 0;
    for (int waited = 0; waited < 500 && ::waitpid(child, &status, WNOHANG) == 0; ++waited)
      ::usleep(10000);
    if (::kill(child, SIGKILL) == 0) ::waitpid(child, &status, 0);  // it ignored the signal
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig);
    EXPECT_TRUE(NoTempFilesLeft(dir));
  }
}

// The same with several threads writing at once: whichever thread the signal lands on, no
// temporary file of any of them is left. Each round stops the writers at a random moment.
TEST(WriteFileAtomic, AnInterruptAmongSeveralWritersLeavesNoTemporaryFile) {
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    TempDir dir;
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      std::signal(SIGTERM, SIG_DFL);
      InstallTempFileCleanup();
      std::vector<std::thread> writers;
      for (int t = 0; t < 6; ++t)
        writers.emplace_back([&dir, t] {
          std::string error;
          const std::string path = dir.File("out" + std::to_string(t));
          for (;;) WriteFileAtomic(path, std::string_view("x"), error);
        });
      (void)!::write(ready[1], "r", 1);
      for (std::thread& w : writers) w.join();
      ::_exit(0);
    }
    char c;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
    ::usleep(unsigned(round % 8) * 500);
    ::kill(child, SIGTERM);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    EXPECT_TRUE(NoTempFilesLeft(dir));
  }
}

}  // namespace
}  // namespace lorvessan
