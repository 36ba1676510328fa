// Known keys and passwords go through an LSB embed, an FTP upload and a feedback send; then the
// debug output, the terminal streams, the settings file and every file of the working folder are
// searched for them. None may appear, and the settings file ends at mode 0600.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "cli/cli.h"
#include "cli_runner.h"
#include "image/image.h"
#include "net/feedback.h"
#include "net/ftpaccess.h"
#include "support/local_servers.h"
#include "support/scripted_host.h"
#include "support/temp_dir.h"
#include "ui/debug.h"
#include "ui/settings.h"

namespace lorvessan {
namespace {

using testing::ReadFileBytes;
using testing::TempDir;
using testing::WriteFileBytes;

constexpr const char* kLsbKey = "q7lsbkey";  // 8 characters for XOR
constexpr const char* kFtpPassword = "ftp-pass-4d1e";
constexpr const char* kFeedbackPassword = "feedback-pass-88c2";

TEST(Secrets, NoKeyOrPasswordLeavesTheProgram) {
  TempDir dir;
  testing::ScopedCurrentDir cwd(dir.path().string());
  ::setenv("XDG_CONFIG_HOME", dir.File("config").c_str(), 1);
  const std::string settings_path = SettingsFilePath();
  std::mutex mutex;
  std::string debug;
  SetDebugSink([&](std::string_view line) {
    std::lock_guard lock(mutex);
    debug.append(line);
  });

  // LSB embed from the command line, the key from a file.
  Image image;
  image.Create(120, 120, 24);
  ASSERT_TRUE(image.Save(dir.File("in.bmp"), kFormatBmp));
  WriteFileBytes(dir.File("payload.txt"), "the hidden words");
  WriteFileBytes(dir.File("key.txt"), kLsbKey);
  CliRun embed =
      RunCli({"lsb", "embed", "--slot", "1", "--cipher", "xor", "--key-file", dir.File("key.txt"),
              dir.File("in.bmp"), dir.File("payload.txt"), dir.File("marked.bmp")});
  EXPECT_EQ(embed.status, 0) << embed.err;
  std::filesystem::remove(dir.File("key.txt"));  // the one file that holds the key on purpose

  // An FTP upload to a real server, and one with a wrong password.
  std::filesystem::create_directories(dir.File("ftp_root"));
  testing::LocalFtpServer server(dir.File("ftp_root"), "tester", kFtpPassword);
  ASSERT_TRUE(server.ok());
  testing::ScriptedHost host;
  for (const std::string& password : {std::string(kFtpPassword), std::string("x") + kFtpPassword}) {
    ftpaccess dialog;
    dialog.m_server = server.Address();
    dialog.m_user = "tester";
    dialog.m_password = password;
    dialog.AddFile(dir.File("marked.bmp"));
    dialog.OnUpload(host);
  }

  // A feedback send to its own server, the password in the settings file, at first readable by
  // all.
  std::filesystem::create_directories(dir.File("feedback_root"));
  testing::LocalFtpServer feedback_server(dir.File("feedback_root"), "tester", kFeedbackPassword);
  ASSERT_TRUE(feedback_server.ok());
  std::filesystem::create_directories(std::filesystem::path(settings_path).parent_path());
  WriteFileBytes(settings_path, "[Feedback]\nServer=" + feedback_server.Address() +
                                    "\nUser=tester\nPassword=" + kFeedbackPassword + "\n");
  ::chmod(settings_path.c_str(), 0644);
  std::string status;
  SendFeedback("reviewer", "works well", status, host);
  EXPECT_EQ(status, "Feedback uploaded..");
  const std::vector<std::string> received = server.Received();
  EXPECT_NE(std::find(received.begin(), received.end(), "marked.bmp"), received.end());
  struct stat st {};
  ASSERT_EQ(::stat(settings_path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  SetDebugSink({});
  ::unsetenv("XDG_CONFIG_HOME");

  std::string shown;
  for (const std::string& m : host.MessageTexts()) shown += m + "\n";
  const std::string settings = ReadFileBytes(settings_path);
  for (const char* secret : {kLsbKey, kFtpPassword, kFeedbackPassword}) {
    SCOPED_TRACE(secret);
    EXPECT_EQ(debug.find(secret), std::string::npos);
    EXPECT_EQ(embed.out.find(secret), std::string::npos);
    EXPECT_EQ(embed.err.find(secret), std::string::npos);
    EXPECT_EQ(shown.find(secret), std::string::npos);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
      if (!entry.is_regular_file() || entry.path() == settings_path) continue;
      EXPECT_EQ(ReadFileBytes(entry.path().string()).find(secret), std::string::npos)
          << entry.path();
    }
  }
  EXPECT_EQ(settings.find(kLsbKey), std::string::npos);
  EXPECT_EQ(settings.find(kFtpPassword), std::string::npos);
}

}  // namespace
}  // namespace lorvessan
