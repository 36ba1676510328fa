// The About box's "Send": the feedback sender behind the button.
#include "net/feedback.h"
#include "ui/aboutdlg.h"

namespace lorvessan {

void CAboutDlg::OnSend(Host& host, const std::function<bool()>& idle_hook) {
  SendFeedback(m_name, m_comments, m_status, host, idle_hook);
  Changed();
}

}  // namespace lorvessan
