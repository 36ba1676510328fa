// The main frame keeps the models of the tool windows it opens until each window is closed.
#include <gtest/gtest.h>

#include "support/scripted_host.h"
#include "ui/command_ids.h"
#include "ui/mainframe.h"
#include "ui/technical.h"

namespace lorvessan::testing {
namespace {

TEST(MainFrameTest, OwnedToolWindowsLiveUntilClosed) {
  ScriptedHost host;
  {
    CMainFrame frame(host);
    Dialog& first = frame.ShowOwnedModeless(std::make_unique<technical>());
    frame.ShowOwnedModeless(std::make_unique<technical>());
    EXPECT_EQ(host.ModelessOpen(), 2);
    EXPECT_EQ(frame.OwnedModelessCount(), 2u);

    EXPECT_TRUE(frame.ReleaseModeless(first));
    EXPECT_EQ(host.ModelessOpen(), 1);
    technical other;
    EXPECT_FALSE(frame.ReleaseModeless(other));  // a window the frame does not own stays
    EXPECT_EQ(frame.OwnedModelessCount(), 1u);
  }
  // The frame's end closes what is left.
  EXPECT_EQ(host.ModelessOpen(), 0);
}

TEST(MainFrameTest, TechnicalDetailsShowsItsBox) {
  ScriptedHost host;
  host.PressOnNextDialog(kIdOk);
  CMainFrame frame(host);
  FrameHandler handler = FindFrameHandler(kCmdTechnicalDetails);
  ASSERT_NE(handler, nullptr);
  (frame.*handler)();
  EXPECT_EQ(host.DialogsShown(), std::vector<std::string>{"Technical Details"});
  EXPECT_EQ(technical::Paragraphs().size(), 7u);
  EXPECT_EQ(FindFrameHandler(kCmdEditCut), nullptr);
}

}  // namespace
}  // namespace lorvessan::testing
