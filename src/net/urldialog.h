#pragma once
// The "Open URL" window: download a file by address into memory, see the rate, save it, and
// open the saved file through the application's open command.

#include <functional>
#include <string>

#include "ui/dialog.h"
#include "ui/host.h"

namespace lorvessan {

class StatusWindow;

class urldialog : public Dialog {
 public:
  static constexpr int kId = 165;
  static constexpr int kIdcAddress = 1002;
  static constexpr int kIdcStatus = 1004;
  static constexpr int kIdcNote = 1005;
  static constexpr int kIdcRate = 1006;
  static constexpr int kIdcDownload = 1020;
  static constexpr int kIdcSave = 1048;
  static constexpr int kIdcOpen = 57601;  // the application's File > Open

  urldialog() : Dialog(kId, "Open URL") {}

  std::string m_data;  // the bytes of the last complete download; may hold zero bytes
  bool m_result = false;
  std::string m_address = "http://";
  std::string m_status = "Normal";
  std::string m_note;
  double m_rate = 0;
  std::string m_saved_path;  // where the current download was saved, if it was

  /// Downloads m_address into m_data; status "Normal" or the failure, note "Downloaded.." or,
  /// when it failed or was cancelled, kFailedNote (and no data).
  void OnDownload();

  /// What one transfer gave, apart from the window.
  struct Transfer {
    bool result = false;
    std::string data;
    std::string status;
    double rate = 0;  // bytes per second, measured
  };
  /// The transfer alone, safe on any thread: keep_going is asked during it (false cancels it)
  /// and status_window, when given, gets the session's status texts as they come.
  static Transfer Fetch(const std::string& address, const std::function<bool()>& keep_going,
                        StatusWindow* status_window);
  /// Shows a finished transfer: data, status, rate and the note.
  void Apply(Transfer transfer);
  /// Writes every byte of the last complete download to a chosen file; without one it says
  /// kNothingToSave and asks for no file. A write failure is shown, the note kept.
  void OnSave(Host& host);
  /// The "Open" button: opens the file the download was saved to, or else runs the
  /// application's open command.
  void OnOpen();

  static constexpr const char* kFailedNote = "Not downloaded..";
  static constexpr const char* kNothingToSave =
      "There is nothing to save: the last download did not complete.";

  /// Set by the front end: the application's open command, and a hook called during the
  /// transfer to repaint (returning false cancels the download).
  std::function<void()> m_openCommand;
  std::function<void(const std::string&)> m_openFile;
  std::function<bool()> m_idleHook;

  /// The rate as the window shows it: up to 15 significant digits.
  static std::string FormatRate(double rate);
};

}  // namespace lorvessan
