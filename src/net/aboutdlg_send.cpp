// The About box's "Send": the feedback sender behind the button.
#include "net/aboutdlg_send.h"

#include "net/feedback.h"

namespace lorvessan {

void SendAboutFeedback(CAboutDlg& box, Host& host, const std::function<bool()>& idle_hook) {
  SendFeedback(box.m_name, box.m_comments, box.m_status, host, idle_hook);
  box.Changed();
}

}  // namespace lorvessan
