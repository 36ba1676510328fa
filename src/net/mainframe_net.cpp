// The main-frame commands of the network module: each use opens another tool window.
#include <memory>

#include "net/ftpaccess.h"
#include "net/urldialog.h"
#include "ui/mainframe.h"

namespace lorvessan {

void CMainFrame::OnOpenUrl() { ShowOwnedModeless(std::make_unique<urldialog>()); }

void CMainFrame::OnFtpUpload() { ShowOwnedModeless(std::make_unique<ftpaccess>()); }

}  // namespace lorvessan
