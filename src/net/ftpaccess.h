#pragma once
// The "FTP access" window: a sorted list of local files uploaded to a typed server and account.

#include <functional>
#include <string>
#include <vector>

#include "ui/dialog.h"
#include "ui/host.h"

namespace lorvessan {

class ftpaccess : public Dialog {
 public:
  static constexpr int kId = 173;
  static constexpr int kIdcFileList = 1066;
  static constexpr int kIdcServer = 1067;
  static constexpr int kIdcUser = 1068;
  static constexpr int kIdcPassword = 1069;
  static constexpr int kIdcSelect = 1074;
  static constexpr int kIdcUpload = 1075;
  static constexpr int kIdcStatus = 1076;
  static constexpr int kIdcDelete = 1077;

  ftpaccess() : Dialog(kId, "FTP access") {}

  /// The status after a connection or login that failed.
  static constexpr const char* kUploadFailed = "Upload failed";

  std::vector<std::string> m_fileList;  // full local paths, kept sorted; duplicates allowed
  std::string m_server;                 // "host" or "host:port"
  std::string m_password;
  std::string m_user = "@";
  std::string m_status;

  /// Asks for image files (several at once) and adds them to the list.
  void OnSelect(Host& host);
  /// Uploads every listed file under its own name, from the top. False when nothing could be
  /// sent because the list was empty or the connection failed (shown in a message box).
  bool OnUpload(Host& host);
  void OnDelete();

  /// Inserts a path where the sorted list box would put it (after equal entries).
  void AddFile(const std::string& path);
  /// Paths the last upload skipped because they could not be found or sent.
  const std::vector<std::string>& Skipped() const { return m_skipped; }

  /// Set by the front end: called during transfers to repaint; false cancels.
  std::function<bool()> m_idleHook;

 private:
  std::vector<std::string> m_skipped;
};

}  // namespace lorvessan
