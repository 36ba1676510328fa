// The main frame's command handlers and the About box's "Send", one line each. Their classes
// live in ui/, below the modules that do the work (watermark/, net/), so the handlers are
// defined up here; ui/frame_command_table.cpp routes the command numbers to them.
#include "catalogue/catalogue_commands.h"
#include "net/aboutdlg_send.h"
#include "net/mainframe_net.h"
#include "ui/aboutdlg.h"
#include "ui/mainframe.h"
#include "ui/technical.h"
#include "ui/textr.h"
#include "watermark/mass.h"

namespace lorvessan {

void CMainFrame::OnReadText() { ReadTextCommand(host_); }
void CMainFrame::OnTechnicalDetails() { ShowTechnicalDetails(host_); }
void CMainFrame::OnBatchWatermarking() { BatchWatermarkingCommand(host_); }
void CMainFrame::OnOpenUrl() { OpenUrlWindow(*this); }
void CMainFrame::OnFtpUpload() { OpenFtpWindow(*this); }
void CMainFrame::OnCatalogue() { CatalogueWindow(*this); }

void CAboutDlg::OnSend(Host& host, const std::function<bool()>& idle_hook) {
  SendAboutFeedback(*this, host, idle_hook);
}

}  // namespace lorvessan
