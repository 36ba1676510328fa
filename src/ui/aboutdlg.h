#pragma once
// The About box: the feedback form. "Clear" empties the comments; "Send" belongs to the
// feedback sender of the network module, which registers the button's handler.

#include <string>

#include "ui/dialog.h"

namespace lorvessan {

class CAboutDlg : public Dialog {
 public:
  static constexpr int kId = 100;
  static constexpr int kIdcStatus = 1076;
  static constexpr int kIdcName = 1077;
  static constexpr int kIdcComments = 1078;
  static constexpr int kIdcSend = 1079;
  static constexpr int kIdcClear = 1080;

  CAboutDlg() : Dialog(kId, "About Lorvessan") {}

  std::string m_name;
  std::string m_comments;
  std::string m_status;

  /// Empties the comments; the name and the status stay.
  void OnClear();
  /// Uploads the feedback (SendAboutFeedback of the network module); idle_hook lets a window
  /// repaint meanwhile.
  void OnSend(class Host& host, const std::function<bool()>& idle_hook = {});
};

}  // namespace lorvessan
