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

  /// True when the message reads as text: nearly every byte a printable character or a line
  /// break. A wrong key gives noise, which is said beside it rather than shown as a message.
  bool LooksLikeText() const {
    if (m_message.empty()) return false;
    size_t plain = 0;
    for (unsigned char c : m_message)
      if ((c >= 0x20 && c != 0x7F && (c < 0x80 || c >= 0xA0)) || c == '\n' || c == '\r' ||
          c == '\t')
        ++plain;
    return plain * 10 >= m_message.size() * 9;
  }
  static constexpr const char* kNotTextNote =
      "These bytes do not look like a text message: the key may be wrong, or the mark holds a "
      "file that is not text (save it to see).";
};

}  // namespace lorvessan
