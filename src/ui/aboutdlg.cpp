/*
 * Empties the comments, then signals the change for redisplay.
 */
#include "ui/aboutdlg.h"

namespace lorvessan {

void CAboutDlg::OnClear() {
  m_comments.clear();
  Changed();
}

}  // namespace lorvessan
