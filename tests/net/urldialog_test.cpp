// The "Open URL" window through the scripted Host, against a real HTTP server on 127.0.0.1.
#include "net/urldialog.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/local_servers.h"
#include "support/scripted_host.h"
#include "support/temp_dir.h"

namespace lorvessan {
namespace {

using testing::LocalHttpServer;
using testing::Respond;
using testing::ScriptedHost;
using testing::TempDir;

// Exercises the urldialog model: a download fills its data, status, note and rate, and a save
// writes the data to a file picked through the host. A local HTTP server supplies the pages, and a
// refused port stands for a server that is down. OnSave depends on the outcome of the last
// OnDownload, so the tests run the two in that order and also try saving after failures. Each
// dialog holds its own state, which one test checks with two side by side.
TEST(UrlDialog, StartsAsTheWindowShowsIt) {
  urldialog dialog;
  EXPECT_EQ(dialog.Id(), 165);
  EXPECT_EQ(dialog.Caption(), "Open URL");
  EXPECT_EQ(dialog.m_data, "");
  EXPECT_FALSE(dialog.m_result);
  EXPECT_EQ(dialog.m_address, "http://");
  EXPECT_EQ(dialog.m_status, "Normal");
  EXPECT_EQ(dialog.m_note, "");
  EXPECT_EQ(dialog.m_rate, 0.0);
}

TEST(UrlDialog, DownloadThenSaveWritesEveryByte) {
  LocalHttpServer server;
  std::string bytes(70'000, '\0');
  // The pattern runs through zero bytes and line ends, which a text-mode write could change. Its
  // period of 253 is odd and does not line up with power-of-two buffers, so a lost or repeated
  // block would show.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i % 253);
  server.Serve("/photo.bmp", Respond(200, bytes));
  TempDir dir;
  ScriptedHost host;
  host.ChooseFile(dir.File("photo.bmp"));

  urldialog dialog;
  int changes = 0;
  // The hook is expected to fire once for the download and once for the save, which makes the 2
  // checked below.
  dialog.SetChangedHook([&changes] { ++changes; });
  dialog.m_address = server.Url("/photo.bmp");
  dialog.OnDownload();
  EXPECT_TRUE(dialog.m_result);
  EXPECT_EQ(dialog.m_status, "Normal");
  EXPECT_EQ(dialog.m_note, "Downloaded..");
  EXPECT_GT(dialog.m_rate, 0.0);  // bytes per second, measured

  dialog.OnSave(host);
  EXPECT_EQ(testing::ReadFileBytes(dir.File("photo.bmp")), bytes);
  EXPECT_EQ(dialog.m_note, "Saved..");
  EXPECT_EQ(changes, 2);
  ASSERT_EQ(host.FileDialogs().size(), 1u);
  EXPECT_EQ(host.FileDialogs()[0].filter, "All files (*.*)|*.*||");
  EXPECT_TRUE(host.FileDialogs()[0].overwrite_prompt);
  EXPECT_EQ(host.FileDialogs()[0].default_ext, "");
  EXPECT_TRUE(host.Messages().empty());
}

// Only a whole, successful transfer can be saved: not before any, not an error page, not a
// cancelled or failed one; nothing is asked and no file appears.
TEST(UrlDialog, SaveWithoutACompleteDownloadWritesNothing) {
  LocalHttpServer server;
  server.Serve("/gone.bmp", Respond(404, "<html>not here</html>"));
  struct Case {
    const char* name;
    std::string address;  // empty: no download at all
  } cases[] = {{"before any download", ""},
               {"error page", server.Url("/gone.bmp")},
               {"refused", "http://127.0.0.1:" + std::to_string(testing::RefusedPort()) + "/a"}};
  for (const Case& c : cases) {
    TempDir dir;
    ScriptedHost host;
    urldialog dialog;
    if (!c.address.empty()) {
      dialog.m_address = c.address;
      dialog.OnDownload();
      EXPECT_EQ(dialog.m_note, urldialog::kFailedNote) << c.name;
      // Empty even for the 404, whose page did have a body, so there is nothing left that a save
      // could write.
      EXPECT_EQ(dialog.m_data, "") << c.name;
    }
    dialog.OnSave(host);
    EXPECT_TRUE(host.FileDialogs().empty()) << c.name;
    EXPECT_EQ(host.MessageTexts(), std::vector<std::string>{urldialog::kNothingToSave}) << c.name;
    EXPECT_NE(dialog.m_note, "Saved..") << c.name;
  }
}

TEST(UrlDialog, CancelledOrFailedSaveKeepsTheNote) {
  LocalHttpServer server;
  server.Serve("/a.gif", Respond(200, "GIF89a"));
  TempDir dir;
  ScriptedHost host;
  // The answers are used in order: the first save is cancelled, the second gets a path in a folder
  // that does not exist. Only the second is an error and shows a message.
  host.CancelFile().ChooseFile(dir.File("no-such-folder/x.bin"));
  urldialog dialog;
  dialog.m_address = server.Url("/a.gif");
  dialog.OnDownload();
  ASSERT_EQ(dialog.m_note, "Downloaded..");
  dialog.OnSave(host);
  EXPECT_TRUE(host.Messages().empty());
  dialog.OnSave(host);
  ASSERT_EQ(host.Messages().size(), 1u);
  EXPECT_EQ(host.Messages()[0].icon, MessageIcon::kExclamation);
  EXPECT_NE(host.Messages()[0].text.find("no-such-folder"), std::string::npos);
  EXPECT_EQ(dialog.m_note, "Downloaded..");
}

TEST(UrlDialog, AddressLeftAtHttpFailsWithTheLibraryDescription) {
  urldialog dialog;
  dialog.OnDownload();
  EXPECT_FALSE(dialog.m_result);
  EXPECT_NE(dialog.m_status, "Normal");
  EXPECT_FALSE(dialog.m_status.empty());
  EXPECT_EQ(dialog.m_note, urldialog::kFailedNote);
  EXPECT_EQ(dialog.m_rate, 0.0);
}

TEST(UrlDialog, FailureAfterASuccessShowsTheErrorAndReplacesTheData) {
  LocalHttpServer server;
  server.Serve("/a.gif", Respond(200, "GIF89a"));
  urldialog dialog;
  dialog.m_address = server.Url("/a.gif");
  dialog.OnDownload();
  // The check for empty data at the end means something only if there was data here first.
  ASSERT_EQ(dialog.m_data, "GIF89a");
  dialog.m_address = "http://127.0.0.1:" + std::to_string(testing::RefusedPort()) + "/a.gif";
  dialog.OnDownload();
  EXPECT_FALSE(dialog.m_result);
  EXPECT_NE(dialog.m_status.find("Couldn't connect"), std::string::npos) << dialog.m_status;
  EXPECT_EQ(dialog.m_note, urldialog::kFailedNote);
  EXPECT_EQ(dialog.m_rate, 0.0);
  EXPECT_EQ(dialog.m_data, "");
}

TEST(UrlDialog, TwoWindowsKeepTheirOwnData) {
  LocalHttpServer server;
  server.Serve("/one", Respond(200, "first file"));
  urldialog first, second;
  first.m_address = server.Url("/one");
  // Nothing is served at /two, so the second window gets a 404; that failure must leave the first
  // one's data and status alone.
  second.m_address = server.Url("/two");
  first.OnDownload();
  second.OnDownload();
  EXPECT_EQ(first.m_data, "first file");
  EXPECT_EQ(second.m_data, "");
  EXPECT_EQ(first.m_status, "Normal");
  // An error page is a failure, told by its status line.
  EXPECT_FALSE(second.m_result);
  EXPECT_EQ(second.m_status, "HTTP/1.1 404 Not Found");
  EXPECT_GT(first.m_rate, 0.0);
}

TEST(UrlDialog, OpenRunsTheApplicationsOpenCommand) {
  urldialog dialog;
  dialog.OnOpen();  // nothing set: nothing happens
  int opened = 0;
  // Calling an empty std::function throws, so the OnOpen above also shows that the model tests the
  // command before it runs it.
  dialog.m_openCommand = [&opened] { ++opened; };
  dialog.OnOpen();
  EXPECT_EQ(opened, 1);
}

}  // namespace
}  // namespace lorvessan
