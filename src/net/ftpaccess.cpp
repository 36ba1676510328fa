/*
 * Keeps a list of local paths in case-insensitive order and uploads them one after another over a
 * single FTP connection. Selecting files feeds AddFile, which preserves the order that its own
 * binary search relies on. An upload records the paths it could not send in m_skipped and builds
 * the status text from that count.
 */
#include "net/ftpaccess.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "net/internet.h"
#include "ui/open_filter.h"

namespace lorvessan {

namespace {

// The list box sorts without regard to case.
bool CaseLess(const std::string& a, const std::string& b) {
  // The casts are needed because tolower is undefined for negative char values other than EOF.
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) <
           std::tolower(static_cast<unsigned char>(y));
  });
}

}  // namespace

void ftpaccess::AddFile(const std::string& path) {
  // With "a.png" and "C.png" listed, adding "A.png" puts it between them, after its equal.
  auto at = std::upper_bound(m_fileList.begin(), m_fileList.end(), path, CaseLess);
  m_fileList.insert(at, path);
}

void ftpaccess::OnSelect(Host& host) {
  FileDialogOptions options;
  options.filter = kOpenImageFilter;
  options.initial_name = "Select files";
  options.multiple = true;
  for (const std::string& path : host.ChooseOpenFiles(options)) AddFile(path);
  Changed();
}

void ftpaccess::OnDelete() {
  m_fileList.clear();
  Changed();
}

bool ftpaccess::OnUpload(Host& host) {
  // Cleared before the early returns, so Skipped() never reports paths from a previous upload.
  m_skipped.clear();
  if (m_fileList.empty()) {
    m_status = "No files selected";
    Changed();
    return false;
  }
  CInternetSession session;
  session.SetIdleHook(m_idleHook);
  std::string error;
  std::unique_ptr<CFtpConnection> connection =
      session.GetFtpConnection(m_server, m_user, m_password, error);
  if (!connection) {
    host.MessageBox(error, "Lorvessan", MessageIcon::kExclamation);
    session.Close();
    // Not the status of an earlier upload, which would read as this one's.
    m_status = kUploadFailed;
    Changed();
    return false;
  }
  for (const std::string& path : m_fileList) {
    std::error_code ec;
    bool found = std::filesystem::is_regular_file(path, ec);
    std::string name = std::filesystem::path(path).filename().string();
    // A file that fails is noted and the loop goes on to the next one.
    if (!found || name.empty() || !connection->PutFile(path, name)) m_skipped.push_back(path);
  }
  session.Close();
  connection->Close();
  if (m_skipped.empty()) {
    m_status = "Files uploaded";
  } else {
    // Five listed files with two skipped give "Uploaded 3 of 5 files".
    m_status = "Uploaded " + std::to_string(m_fileList.size() - m_skipped.size()) + " of " +
               std::to_string(m_fileList.size()) + " files";
  }
  Changed();
  return true;
}

}  // namespace lorvessan
