#include "ui/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "support/temp_dir.h"

namespace lorvessan {
namespace {

using testing::ReadFileBytes;
using testing::TempDir;
using testing::WriteFileBytes;

class SettingsMove : public ::testing::Test {
 protected:
  SettingsMove() {
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) old_ = old;
    ::setenv("XDG_CONFIG_HOME", config_.path().c_str(), 1);
  }
  ~SettingsMove() override {
    if (old_.empty())
      ::unsetenv("XDG_CONFIG_HOME");
    else
      ::setenv("XDG_CONFIG_HOME", old_.c_str(), 1);
  }
  void WriteLegacy(const std::string& text, mode_t mode) {
    std::filesystem::create_directories(
        std::filesystem::path(LegacySettingsFilePath()).parent_path());
    WriteFileBytes(LegacySettingsFilePath(), text);
    ::chmod(LegacySettingsFilePath().c_str(), mode);
  }
  static mode_t Mode(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 0777;
  }
  TempDir config_;
  std::string old_;
};

TEST_F(SettingsMove, TheNewPlaceIsTheXdgOne) {
  EXPECT_EQ(SettingsFilePath(), config_.File("lorvessan/lorvessan.conf"));
  EXPECT_EQ(LegacySettingsFilePath(),
            config_.File("Local AppWizard-Generated Applications/Lorvessan.conf"));
}

TEST_F(SettingsMove, AnOldFileMovesOnFirstStartReadableByItsOwnerOnly) {
  for (mode_t mode : {mode_t(0600), mode_t(0644)}) {
    // The first round leaves a new file, which would win over the second legacy one.
    std::filesystem::remove_all(config_.File("lorvessan"));
    WriteLegacy("[Feedback]\nServer=ftp.example\nPassword=pw\n", mode);
    EXPECT_EQ(ApplyCoreSettings(), "");
    EXPECT_FALSE(std::filesystem::exists(LegacySettingsFilePath()));
    EXPECT_EQ(ReadFileBytes(SettingsFilePath()), "[Feedback]\nServer=ftp.example\nPassword=pw\n");
    EXPECT_EQ(Mode(SettingsFilePath()), 0600u) << std::oct << mode;
    EXPECT_EQ(ReadSetting("Feedback", "Server"), "ftp.example");
  }
}

TEST_F(SettingsMove, AnExistingNewFileWinsAndTheOldOneStays) {
  std::filesystem::create_directories(config_.File("lorvessan"));
  WriteFileBytes(SettingsFilePath(), "[Limits]\n");
  WriteLegacy("[Feedback]\nServer=old\n", 0600);
  EXPECT_EQ(ApplyCoreSettings(), "");
  EXPECT_EQ(ReadFileBytes(SettingsFilePath()), "[Limits]\n");
  EXPECT_EQ(ReadFileBytes(LegacySettingsFilePath()), "[Feedback]\nServer=old\n");
}

// The program's own writes (the desktop's recent files) keep a hand-written line byte for byte,
// and the file holding a password is its owner's alone from the first start.
TEST_F(SettingsMove, WritesKeepHandWrittenLinesAndAPasswordStaysPrivate) {
  const struct {
    const char* what;
    std::string password;
  } cases[] = {
      {"commas, quotes and a backslash", "pa,ss;wo\"rd\\x"},
      {"a backslash inside", "p@ss\\word"},
      {"spaces and an equals sign", "a b = c"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::create_directories(std::filesystem::path(SettingsFilePath()).parent_path());
    const std::string text = "; mine\n[Feedback]\nServer=ftp.example.org\nPassword=" + c.password +
                             "\n\n[Limits]\nMaxPixels=1000000\n";
    WriteFileBytes(SettingsFilePath(), text);
    ::chmod(SettingsFilePath().c_str(), 0644);
    EXPECT_EQ(ApplyCoreSettings(), "");
    EXPECT_EQ(Mode(SettingsFilePath()), 0600u);
    std::string error;
    ASSERT_TRUE(
        WriteSettings("Recent File List", {{"File1", "/tmp/a b.bmp"}, {"File2", " x"}}, error))
        << error;
    ASSERT_TRUE(WriteSettings("Recent File List",
                              {{"File1", "/tmp/c,d.png"}, {"File2", std::nullopt}}, error))
        << error;
    EXPECT_EQ(ReadFileBytes(SettingsFilePath()), text + "[Recent File List]\nFile1=/tmp/c,d.png\n");
    EXPECT_EQ(ReadSetting("Feedback", "Password"), c.password);
    EXPECT_EQ(ReadSetting("Recent File List", "File1"), "/tmp/c,d.png");
    EXPECT_EQ(Mode(SettingsFilePath()), 0600u);
  }
  // A value that would start a line of its own is refused, and nothing is written.
  const std::string before = ReadFileBytes(SettingsFilePath());
  std::string error;
  EXPECT_FALSE(WriteSettings("Recent File List", {{"File1", "x\n[Feedback]\nServer=evil"}}, error));
  EXPECT_EQ(ReadFileBytes(SettingsFilePath()), before);
  // A leading space or quote survives the way back.
  ASSERT_TRUE(WriteSettings("Recent File List", {{"File3", " \"q\" "}}, error)) << error;
  EXPECT_EQ(ReadSetting("Recent File List", "File3"), " \"q\" ");
}

}  // namespace
}  // namespace lorvessan
