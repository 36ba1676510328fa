#pragma once
// The text reader: a file's bytes in an editable window, one character per byte, written back
// over the same file on "Save".

#include <cstdint>
#include <string>

#include "ui/dialog.h"
#include "ui/host.h"

namespace lorvessan {

class textr : public Dialog {
 public:
  static constexpr int kId = 140;
  static constexpr int kIdcText = 1002;
  static constexpr int kIdcFile = 1003;
  static constexpr int kIdcCount = 1004;
  static constexpr int kIdcMakeX8 = 1064;
  static constexpr int kIdcStatus = 1065;

  textr() : Dialog(kId, "Text Reader") {}

  std::string m_text;   // the file's bytes, zero bytes and carriage returns included
  std::string m_file;   // the file's name without folder
  int32_t m_count = 0;  // brought up to date only by "Make x8"
  std::string m_status;

  /// Pads the text with spaces to a multiple of 8 bytes; status "Size modified".
  void OnMakeX8();
};

/// The filter of the text reader's open dialog.
inline constexpr const char* kTextReaderFilter = "Text files (*.txt)|*.txt|All files (*.*)|*.*||";

/// The main frame's text reader (32805): opens a text file in the reader and, on OK, writes the
/// text as it then stands over the same file.
void ReadTextCommand(Host& host);

}  // namespace lorvessan
