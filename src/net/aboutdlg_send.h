#pragma once
// The About box's "Send": the feedback sender behind the button.

#include <functional>

#include "ui/aboutdlg.h"
#include "ui/host.h"

namespace lorvessan {

/// Uploads the box's name and comments and shows the outcome in its status; idle_hook lets a
/// window repaint meanwhile.
void SendAboutFeedback(CAboutDlg& box, Host& host, const std::function<bool()>& idle_hook = {});

}  // namespace lorvessan
