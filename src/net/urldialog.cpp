#include "net/urldialog.h"

#include <cstdio>

#include "base/file_io.h"
#include "net/webgrab.h"

namespace lorvessan {

void urldialog::OnDownload() { Apply(Fetch(m_address, m_idleHook, nullptr)); }

urldialog::Transfer urldialog::Fetch(const std::string& address,
                                     const std::function<bool()>& keep_going,
                                     StatusWindow* status_window) {
  Transfer transfer;
  CWebGrab grab;
  grab.m_idleHook = keep_going;
  transfer.result = grab.GetFile(address, transfer.data, {}, status_window);
  transfer.status = transfer.result ? std::string("Normal") : grab.GetErrorMessage();
  transfer.rate = grab.GetRate();
  return transfer;
}

void urldialog::Apply(Transfer transfer) {
  m_result = transfer.result;
  // A failed or cancelled transfer holds an error page or a part of the file: never saved.
  m_data = m_result ? std::move(transfer.data) : std::string();
  m_status = std::move(transfer.status);
  m_rate = transfer.rate;
  m_note = m_result ? "Downloaded.." : kFailedNote;
  m_saved_path.clear();
  Changed();
}

void urldialog::OnSave(Host& host) {
  if (!m_result) {
    host.MessageBox(kNothingToSave, "Open URL", MessageIcon::kExclamation);
    return;
  }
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
  m_saved_path = *path;
  Changed();
}

void urldialog::OnOpen() {
  if (!m_saved_path.empty() && m_openFile) {
    m_openFile(m_saved_path);
    return;
  }
  if (m_openCommand) m_openCommand();
}

// For example 1234567.0 gives "1234567" and 0.5 gives "0.5"; trailing zeros are dropped.
std::string urldialog::FormatRate(double rate) {
  char text[64];
  std::snprintf(text, sizeof text, "%.15g", rate);
  return text;
}

}  // namespace lorvessan
