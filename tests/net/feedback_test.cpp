// The About box's Send against a real FTP server on 127.0.0.1, with the feedback settings in a
// temporary settings file.
#include "net/feedback.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "support/local_servers.h"
#include "support/scripted_host.h"
#include "support/temp_dir.h"
#include "ui/aboutdlg.h"
#include "ui/debug.h"
#include "ui/settings.h"

namespace lorvessan {
namespace {

using testing::LocalFtpServer;
using testing::ScriptedHost;
using testing::TempDir;

// Sends feedback through a local FTP server and checks the places where a result can show: the
// status text, the messages on the host, the files the server received and the working folder.
// Each test gets its own temporary folders, and XDG_CONFIG_HOME points at one of them so that the
// settings of the user running the tests stay out of it. Apart from the test for absent settings,
// a test first writes a settings file and then sends.
constexpr const char* kPassword = "feedback-pw-42";

class FeedbackTest : public ::testing::Test {
 protected:
  FeedbackTest() : server_(remote_.path().string(), "fb", kPassword), cwd_(work_.path()) {
    // Copied into a string at once, because the setenv below may invalidate the pointer that
    // getenv returned.
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) old_config_ = old;
    setenv("XDG_CONFIG_HOME", config_.path().c_str(), 1);
  }
  ~FeedbackTest() override {
    // The optional separates a variable that was unset from one that was set but empty, so each is
    // restored as it was.
    if (old_config_) {
      setenv("XDG_CONFIG_HOME", old_config_->c_str(), 1);
    } else {
      unsetenv("XDG_CONFIG_HOME");
    }
  }
  // A fatal failure here skips the test body; ASSERT macros cannot be used in a constructor.
  void SetUp() override { ASSERT_TRUE(server_.ok()) << "pyftpdlib did not start"; }

  void WriteSettings(const std::string& server, const std::string& password, mode_t mode) {
    std::filesystem::create_directories(std::filesystem::path(SettingsFilePath()).parent_path());
    testing::WriteFileBytes(SettingsFilePath(), "[General]\nx=1\n[Feedback]\nServer=" + server +
                                                    "\nUser=fb\nPassword=" + password + "\n");
    // Sets the mode explicitly, so the starting permissions do not depend on the umask.
    chmod(SettingsFilePath().c_str(), mode);
  }
  mode_t SettingsMode() {
    struct stat st {};
    stat(SettingsFilePath().c_str(), &st);
    // Drops the file type bits and keeps the nine permission bits.
    return st.st_mode & 0777;
  }

  // Members are destroyed in reverse order, so the current-folder guard and the server go before
  // the folders they use. The folders must therefore stay declared first.
  TempDir remote_, work_, config_;
  LocalFtpServer server_;
  testing::ScopedCurrentDir cwd_;
  std::optional<std::string> old_config_;
};

TEST_F(FeedbackTest, SendsExactlyTheCommentBytesAndLeavesNoLocalFile) {
  // Starts readable by everyone, so that the 0600 found afterwards must come from the send itself.
  WriteSettings(server_.Address(), kPassword, 0644);
  std::vector<std::string> debug_lines;
  SetDebugSink([&debug_lines](std::string_view line) { debug_lines.emplace_back(line); });
  ScriptedHost host;
  std::string status;
  SendFeedback("tester", "ok", status, host);
  // The sink refers to the local vector and must not outlive it.
  SetDebugSink({});
  EXPECT_EQ(status, "Feedback uploaded..");
  EXPECT_TRUE(host.Messages().empty());
  EXPECT_EQ(server_.Received(), std::vector<std::string>{"tester.txt"});
  EXPECT_EQ(testing::ReadFileBytes(remote_.File("tester.txt")), "ok");
  EXPECT_FALSE(std::filesystem::exists(work_.File("tester.txt")));
  EXPECT_TRUE(std::filesystem::is_empty(work_.path()));
  // The settings file holds a password: only its owner may read it.
  EXPECT_EQ(SettingsMode(), mode_t(0600));
  for (const std::string& line : debug_lines)
    EXPECT_EQ(line.find(kPassword), std::string::npos) << line;
}

TEST_F(FeedbackTest, AboutBoxSendKeepsNameAndComments) {
  WriteSettings(server_.Address(), kPassword, 0600);
  ScriptedHost host;
  CAboutDlg about;
  about.m_name = "tester";
  about.m_comments = "Nice\r\n";
  about.OnSend(host);
  EXPECT_EQ(about.m_status, "Feedback uploaded..");
  EXPECT_EQ(about.m_name, "tester");
  EXPECT_EQ(about.m_comments, "Nice\r\n");
  // The carriage return and line feed must arrive unchanged, which a transfer that converts line
  // ends would not ensure.
  EXPECT_EQ(testing::ReadFileBytes(remote_.File("tester.txt")), "Nice\r\n");
}

TEST_F(FeedbackTest, EmptyNameOrCommentsAreRefusedQuietly) {
  WriteSettings(server_.Address(), kPassword, 0600);
  ScriptedHost host;
  // One pair lacks the name and the other the comments; either gap alone is enough to refuse.
  for (auto [name, comments] : {std::pair{"", "text"}, std::pair{"tester", ""}}) {
    std::string status = "before";
    SendFeedback(name, comments, status, host);
    EXPECT_EQ(status, "No comments or name..");
  }
  EXPECT_TRUE(host.Messages().empty());
  EXPECT_TRUE(server_.Received().empty());
}

TEST_F(FeedbackTest, NamesLeavingTheWorkingFolderAreRefusedBeforeConnecting) {
  // A dead server: a name that got as far as connecting would report the connection instead.
  WriteSettings("127.0.0.1:" + std::to_string(testing::RefusedPort()), kPassword, 0600);
  // Covers parent and subfolder paths, the two dot names, blanks only, a backslash and a line
  // break.
  for (const char* name : {"../escape", "sub/name", "..", ".", "   ", "a\\b", "line\nbreak"}) {
    SCOPED_TRACE(name);
    ScriptedHost host;
    std::string status = "before";
    SendFeedback(name, "hello", status, host);
    // A refusal by message leaves the caller's status untouched, unlike an empty field, which
    // replaces it.
    EXPECT_EQ(status, "before");
    ASSERT_EQ(host.Messages().size(), 1u);
    EXPECT_NE(host.Messages()[0].text.find("cannot be used as a file name"), std::string::npos)
        << host.Messages()[0].text;
    EXPECT_EQ(host.Messages()[0].icon, MessageIcon::kExclamation);
  }
  EXPECT_TRUE(std::filesystem::is_empty(work_.path()));
}

TEST_F(FeedbackTest, AFileOfTheSameNameInTheWorkingFolderIsLeftAlone) {
  WriteSettings(server_.Address(), kPassword, 0600);
  testing::WriteFileBytes(work_.File("tester.txt"), "my own notes");
  ScriptedHost host;
  std::string status;
  SendFeedback("tester", "ok", status, host);
  // The existing file stops the send before any upload: the status stays empty, one message
  // appears and the server receives nothing.
  EXPECT_EQ(status, "");
  ASSERT_EQ(host.Messages().size(), 1u);
  EXPECT_EQ(testing::ReadFileBytes(work_.File("tester.txt")), "my own notes");
  EXPECT_TRUE(server_.Received().empty());
}

TEST_F(FeedbackTest, RefusedLoginIsShownWithoutThePasswordAndNothingIsWritten) {
  WriteSettings(server_.Address(), "not-the-password", 0600);
  ScriptedHost host;
  // Preset to the success text to show that a failed send does not write the status at all, not
  // even to clear it.
  std::string status = "Feedback uploaded..";
  SendFeedback("tester", "ok", status, host);
  EXPECT_EQ(status, "Feedback uploaded..");
  ASSERT_EQ(host.Messages().size(), 1u);
  EXPECT_EQ(host.Messages()[0].icon, MessageIcon::kExclamation);
  // 530 is the FTP reply for a login that was not accepted, so the server's own answer reaches the
  // user.
  EXPECT_NE(host.Messages()[0].text.find("530"), std::string::npos) << host.Messages()[0].text;
  EXPECT_EQ(host.Messages()[0].text.find("not-the-password"), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_empty(work_.path()));
}

TEST_F(FeedbackTest, MissingSettingsAreReportedClearly) {
  // No settings are written, so the configuration folder is still empty; the message has to name
  // the section to fill in.
  ScriptedHost host;
  std::string status;
  SendFeedback("tester", "ok", status, host);
  ASSERT_EQ(host.Messages().size(), 1u);
  EXPECT_NE(host.Messages()[0].text.find("[Feedback]"), std::string::npos);
  EXPECT_EQ(status, "");
}

}  // namespace
}  // namespace lorvessan
