#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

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
    struct rlimit limit {4096, 4096};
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
    ASSERT_TRUE(view.Open(source_path, error)) << error;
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
  ASSERT_TRUE(view.Open(dir.File("a.bin"), error));
  EXPECT_EQ(std::string(view.Bytes().begin(), view.Bytes().end()), std::string("abc\0def", 7));
  FileView missing;
  EXPECT_FALSE(missing.Open(dir.File("nope"), error));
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
      {"photo.jpg.tmp-a1B2c3", true},   {"/archive/2020/photo.jpg.tmp-ZZZZZZ", true},
      {"photo.jpg", false},             {"photo.tmp-a1B2c", false},
      {"photo.tmp-a1B2c3.jpg", false},  {"photo.jpg.tmp-a1-2c3", false},
      {".tmp-a1B2c3", false},           {"dir.tmp-a1B2c3/photo.jpg", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsAtomicWriteTemporary(c.name), c.temporary) << c.name;
  EXPECT_TRUE(IsAtomicWriteTemporaryOf("a.jpg.tmp-a1B2c3", "a.jpg"));
  EXPECT_FALSE(IsAtomicWriteTemporaryOf("a.jpg2.tmp-a1B2c3", "a.jpg"));
  EXPECT_FALSE(IsAtomicWriteTemporaryOf("a.jpg.tmp-a1B2c3", "a.jp"));
}

}  // namespace
}  // namespace lorvessan
