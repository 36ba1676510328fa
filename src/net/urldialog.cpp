#include "net/urldialog.h"

#include <cstdio>

#include "base/file_io.h"
#include "net/webgrab.h"

namespace lorvessan {

void urldialog::OnDownload() {
  CWebGrab grab;
  grab.m_idleHook = m_idleHook;
  m_result = grab.GetFile(m_address, m_data);
  m_status = m_result ? std::string("Normal") : grab.GetErrorMessage();
  m_rate = grab.GetRate();
  m_note = "Downloaded..";
  Changed();
}

void urldialog::OnSave(Host& host) {
  FileDialogOptions options;
  options.filter = "All files (*.*)|*.*||";
  options.overwrite_prompt = true;
  std::optional<std::string> path = host.ChooseSaveFile(options);
  if (!path) return;
  std::string error;
  if (!WriteFileAtomic(*path, std::string_view(m_data), error)) {
    host.MessageBox(error, "Lorvessan", MessageIcon::kExclamation);
    return;
  }
  m_note = "Saved..";
  Changed();
}

void urldialog::OnOpen() {
  if (m_openCommand) m_openCommand();
}

std::string urldialog::FormatRate(double rate) {
  char text[64];
  std::snprintf(text, sizeof text, "%.15g", rate);
  return text;
}

}  // namespace lorvessan
