#include "ui/command_ids.h"
#include "ui/mainframe.h"

namespace lorvessan {

namespace {

struct FrameRow {
  int command;
  FrameHandler handler;
};

// One row per main-frame command whose handler exists; a later command is added when it lands.
constexpr FrameRow kFrameCommands[] = {
    {kCmdReadText, &CMainFrame::OnReadText},
    {kCmdTechnicalDetails, &CMainFrame::OnTechnicalDetails},
    {kCmdBatchWatermarking, &CMainFrame::OnBatchWatermarking},
    {kCmdOpenUrl, &CMainFrame::OnOpenUrl},
    {kCmdFtpUpload, &CMainFrame::OnFtpUpload},
    {kCmdCatalogue, &CMainFrame::OnCatalogue},
};

}  // namespace

FrameHandler FindFrameHandler(int command) {
  for (const FrameRow& row : kFrameCommands)
    if (row.handler && row.command == command) return row.handler;
  return nullptr;
}

}  // namespace lorvessan
