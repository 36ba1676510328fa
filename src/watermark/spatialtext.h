#pragma once
// "Watermark": the extracted payload shown as text, with a Save button that closes the dialog
// with OK. Closing it any other way saves nothing.

#include <string>

#include "ui/dialog.h"

namespace lorvessan {

class spatialtext : public Dialog {
 public:
  static constexpr int kId = 139;
  static constexpr int kIdcMessage = 1002;
  static constexpr int kIdSave = kIdOk;

  spatialtext() : Dialog(kId, "Watermark") {}

  /// Bytes up to the first zero byte, one character per byte (Windows-1252).
  std::string m_message;
};

}  // namespace lorvessan
