/*
 * Owns the models of modeless windows: a model enters modeless_ before the host shows it and is
 * freed after the host has closed it.
 */
#include "ui/mainframe.h"

#include <algorithm>

namespace lorvessan {

CMainFrame::~CMainFrame() {
  for (auto& dialog : modeless_) host_.CloseModeless(*dialog);
}

Dialog& CMainFrame::ShowOwnedModeless(std::unique_ptr<Dialog> dialog) {
  Dialog& shown = *dialog;
  modeless_.push_back(std::move(dialog));
  host_.ShowModeless(shown);
  return shown;
}

bool CMainFrame::ReleaseModeless(Dialog& dialog) {
  auto it =
      std::find_if(modeless_.begin(), modeless_.end(),
                   [&dialog](const std::unique_ptr<Dialog>& d) { return d.get() == &dialog; });
  // The host is not called for a model that modeless_ lacks.
  if (it == modeless_.end()) return false;
  host_.CloseModeless(dialog);
  modeless_.erase(it);
  return true;
}

}  // namespace lorvessan
