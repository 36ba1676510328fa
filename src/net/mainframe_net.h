#pragma once
// The main-frame commands of the network module: each use opens another tool window, which
// the frame keeps until the person closes it.

#include "ui/mainframe.h"

namespace lorvessan {

/// "Open URL" (32852): the web grabber's window.
void OpenUrlWindow(CMainFrame& frame);
/// "FTP access" (32855): the uploader's window.
void OpenFtpWindow(CMainFrame& frame);

}  // namespace lorvessan
