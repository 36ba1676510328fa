// "Open URL" and "FTP access" open another window at every use, each with its own model.
#include <gtest/gtest.h>

#include "net/ftpaccess.h"
#include "net/urldialog.h"
#include "support/scripted_host.h"
#include "ui/command_ids.h"
#include "ui/mainframe.h"

namespace lorvessan {
namespace {

TEST(NetFrameCommands, EveryUseOpensAnotherWindow) {
  testing::ScriptedHost host;
  CMainFrame frame(host);
  for (int command : {kCmdOpenUrl, kCmdOpenUrl, kCmdFtpUpload}) {
    FrameHandler handler = FindFrameHandler(command);
    ASSERT_NE(handler, nullptr) << command;
    (frame.*handler)();
  }
  EXPECT_EQ(frame.OwnedModelessCount(), 3u);
  EXPECT_EQ(host.ModelessOpen(), 3);
}

}  // namespace
}  // namespace lorvessan
