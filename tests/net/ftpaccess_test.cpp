// The "FTP access" window against a real FTP server (pyftpdlib) on 127.0.0.1, active mode only.
#include "net/ftpaccess.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "net/internet.h"
#include "support/local_servers.h"
#include "support/scripted_host.h"
#include "support/temp_dir.h"
#include "ui/debug.h"
#include "ui/open_filter.h"

namespace lorvessan {
namespace {

using testing::LocalFtpServer;
using testing::ScriptedHost;
using testing::TempDir;

// Drives the ftpaccess window model without a user interface and checks its list, status text and
// messages against what a local FTP server received. The fixture sets up two folders, one for the
// files to send and one as the server's root, so an upload is proved by reading it back from disk.
// File dialogs and message boxes go to a ScriptedHost, whose answers are queued before the call
// that asks for them. Tests that need no working server use plain TEST instead of the fixture.
constexpr const char* kUser = "tester";
constexpr const char* kPassword = "s3cret-pw";

class FtpAccessTest : public ::testing::Test {
 protected:
  FtpAccessTest() : server_(remote_.path().string(), kUser, kPassword) {}

  // A fatal failure in SetUp keeps GoogleTest from running the test body, so no test goes on
  // without a server.
  void SetUp() override { ASSERT_TRUE(server_.ok()) << "pyftpdlib did not start"; }

  std::string LocalFile(const std::string& name, const std::string& bytes) {
    std::string path = local_.File(name);
    testing::WriteFileBytes(path, bytes);
    return path;
  }
  std::string Remote(const std::string& name) { return testing::ReadFileBytes(remote_.File(name)); }
  void Fill(ftpaccess& dialog, const std::string& password = kPassword) {
    dialog.m_server = server_.Address();
    dialog.m_user = kUser;
    dialog.m_password = password;
  }

  TempDir local_;
  // Must stay declared before server_: members are built in declaration order, and the server's
  // constructor reads this folder's path. Destruction runs in reverse, so the server goes before
  // its folder.
  TempDir remote_;
  LocalFtpServer server_;
};

TEST(FtpAccess, StartsAsTheWindowShowsIt) {
  ftpaccess dialog;
  EXPECT_EQ(dialog.Id(), 173);
  EXPECT_EQ(dialog.Caption(), "FTP access");
  EXPECT_TRUE(dialog.m_fileList.empty());
  EXPECT_EQ(dialog.m_server, "");
  EXPECT_EQ(dialog.m_password, "");
  EXPECT_EQ(dialog.m_user, "@");
  EXPECT_EQ(dialog.m_status, "");
}

TEST_F(FtpAccessTest, SelectedFilesAreSortedAndUploadedInListOrder) {
  // The length is given because the literal holds a zero byte, at which a plain C string would
  // end: eight signature bytes, the zero and 'b' make 10.
  std::string b = LocalFile("b.png", std::string("\x89PNG\r\n\x1a\n\0b", 10));
  std::string a = LocalFile("a.png", std::string("\x89PNG\r\n\x1a\n\0a\r\n", 12));
  ScriptedHost host;
  // Chosen in the order b, a, so the expected a, b can only come from sorting. The second
  // selection also has to add to the list, not replace it.
  host.ChooseFiles({b}).ChooseFiles({a});
  ftpaccess dialog;
  dialog.OnSelect(host);
  dialog.OnSelect(host);
  EXPECT_EQ(dialog.m_fileList, (std::vector<std::string>{a, b}));
  ASSERT_EQ(host.FileDialogs().size(), 2u);
  EXPECT_EQ(host.FileDialogs()[0].filter, kOpenImageFilter);
  EXPECT_EQ(host.FileDialogs()[0].initial_name, "Select files");
  EXPECT_TRUE(host.FileDialogs()[0].multiple);

  Fill(dialog);
  EXPECT_TRUE(dialog.OnUpload(host));
  EXPECT_EQ(dialog.m_status, "Files uploaded");
  EXPECT_EQ(server_.Received(), (std::vector<std::string>{"a.png", "b.png"}));
  // Binary: line ends and zero bytes arrive unchanged.
  EXPECT_EQ(Remote("a.png"), testing::ReadFileBytes(a));
  EXPECT_EQ(Remote("b.png"), testing::ReadFileBytes(b));
  EXPECT_TRUE(host.Messages().empty());
}

// Both uploads go to one remote name, so the folder shows a single file; only the server's record
// of received names proves the two transfers.
TEST_F(FtpAccessTest, TheSameFileTwiceIsListedAndUploadedTwice) {
  std::string pic = LocalFile("pic.bmp", "BM-data");
  ScriptedHost host;
  host.ChooseFiles({pic}).ChooseFiles({pic});
  ftpaccess dialog;
  dialog.OnSelect(host);
  dialog.OnSelect(host);
  EXPECT_EQ(dialog.m_fileList, (std::vector<std::string>{pic, pic}));
  Fill(dialog);
  EXPECT_TRUE(dialog.OnUpload(host));
  EXPECT_EQ(server_.Received(), (std::vector<std::string>{"pic.bmp", "pic.bmp"}));
  EXPECT_EQ(Remote("pic.bmp"), "BM-data");
}

TEST_F(FtpAccessTest, MissingFileIsSkippedAndTheStatusCountsWhatWent) {
  std::string real = LocalFile("real.gif", "GIF89a");
  ScriptedHost host;
  ftpaccess dialog;
  // This file is not created, and its name sorts ahead of real.gif, so the upload has to carry on
  // past the failure to send the second.
  dialog.AddFile(local_.File("gone.gif"));
  dialog.AddFile(real);
  Fill(dialog);
  EXPECT_TRUE(dialog.OnUpload(host));
  EXPECT_EQ(dialog.m_status, "Uploaded 1 of 2 files");
  EXPECT_EQ(server_.Received(), std::vector<std::string>{"real.gif"});
  EXPECT_EQ(dialog.Skipped(), std::vector<std::string>{local_.File("gone.gif")});
  EXPECT_TRUE(host.Messages().empty());
}

TEST_F(FtpAccessTest, WrongPasswordIsShownAndTheStatusSaysItFailed) {
  std::string pic = LocalFile("pic.bmp", "BM");
  std::vector<std::string> debug_lines;
  SetDebugSink([&debug_lines](std::string_view line) { debug_lines.emplace_back(line); });
  ScriptedHost host;
  ftpaccess dialog;
  dialog.AddFile(pic);
  Fill(dialog, "wrong-password");
  // An old success text, so the check for kUploadFailed below shows that a failure overwrites it.
  dialog.m_status = "Files uploaded";
  EXPECT_FALSE(dialog.OnUpload(host));
  // The sink refers to the local debug_lines, so it has to be cleared before that vector goes out
  // of scope.
  SetDebugSink({});
  ASSERT_EQ(host.Messages().size(), 1u);
  EXPECT_EQ(host.Messages()[0].icon, MessageIcon::kExclamation);
  EXPECT_NE(host.Messages()[0].text.find("530"), std::string::npos) << host.Messages()[0].text;
  EXPECT_EQ(host.Messages()[0].text.find("wrong-password"), std::string::npos);
  EXPECT_EQ(dialog.m_status, ftpaccess::kUploadFailed);
  EXPECT_TRUE(server_.Received().empty());
  for (const std::string& line : debug_lines)
    EXPECT_EQ(line.find("wrong-password"), std::string::npos) << line;
}

TEST(FtpAccess, EmptyListAndDeadServer) {
  ScriptedHost host;
  ftpaccess dialog;
  dialog.m_server = "127.0.0.1:" + std::to_string(testing::RefusedPort());
  dialog.OnUpload(host);
  EXPECT_EQ(dialog.m_status, "No files selected");
  EXPECT_TRUE(host.Messages().empty());

  TempDir dir;
  testing::WriteFileBytes(dir.File("x.png"), "x");
  dialog.AddFile(dir.File("x.png"));
  dialog.m_status = "";
  EXPECT_FALSE(dialog.OnUpload(host));
  ASSERT_EQ(host.Messages().size(), 1u);
  EXPECT_EQ(host.Messages()[0].icon, MessageIcon::kExclamation);
  EXPECT_NE(host.Messages()[0].text.find("connect"), std::string::npos) << host.Messages()[0].text;
  EXPECT_EQ(dialog.m_status, ftpaccess::kUploadFailed);
}

TEST(FtpAccess, DeleteEmptiesTheList) {
  ftpaccess dialog;
  for (const char* p : {"/e.png", "/d.png", "/c.png", "/b.png", "/a.png"}) dialog.AddFile(p);
  ASSERT_EQ(dialog.m_fileList.size(), 5u);
  dialog.OnDelete();
  EXPECT_TRUE(dialog.m_fileList.empty());
}

TEST(FtpAccess, ListSortsWithoutRegardToCase) {
  ftpaccess dialog;
  // Byte order would give A, C, a, b, as capitals come first in ASCII. A.png and a.png tie when
  // case is ignored and come out as they were added.
  for (const char* p : {"/p/b.png", "/p/C.png", "/p/A.png", "/p/a.png"}) dialog.AddFile(p);
  EXPECT_EQ(dialog.m_fileList,
            (std::vector<std::string>{"/p/A.png", "/p/a.png", "/p/b.png", "/p/C.png"}));
}

TEST(ServerAddress, OnlyAHostAndAPortPass) {
  struct Case {
    const char* text;
    bool ok;
    const char* host;
    int port;
  };
  // In the accepted texts the port defaults to 21, spaces around the host are dropped and the
  // brackets of an IPv6 address are taken off. The rejected ones include an empty port, one above
  // 65535, and a path, user, scheme or line break around the host.
  const Case cases[] = {
      {"ftp.example.org", true, "ftp.example.org", 21},
      {"127.0.0.1:2121", true, "127.0.0.1", 2121},
      {" host ", true, "host", 21},
      {"[::1]:2121", true, "::1", 2121},
      {"", false, "", 0},
      {"host:", false, "", 0},
      {"host:99999", false, "", 0},
      {"host:21x", false, "", 0},
      {"evil.org/path", false, "", 0},
      {"user@evil.org", false, "", 0},
      {"host\r\nQUIT", false, "", 0},
      {"ftp://host", false, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ServerAddress address;
    std::string error;
    EXPECT_EQ(ParseServerAddress(c.text, address, error), c.ok) << error;
    if (c.ok) {
      EXPECT_EQ(address.host, c.host);
      EXPECT_EQ(address.port, c.port);
    } else {
      EXPECT_FALSE(error.empty());
    }
  }
}

}  // namespace
}  // namespace lorvessan
