// The main-frame commands of the network module: each use opens another tool window.
#include "net/mainframe_net.h"

#include <memory>

#include "net/ftpaccess.h"
#include "net/urldialog.h"

namespace lorvessan {

void OpenUrlWindow(CMainFrame& frame) { frame.ShowOwnedModeless(std::make_unique<urldialog>()); }

void OpenFtpWindow(CMainFrame& frame) { frame.ShowOwnedModeless(std::make_unique<ftpaccess>()); }

}  // namespace lorvessan
