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

}  // namespace
}  // namespace lorvessan
