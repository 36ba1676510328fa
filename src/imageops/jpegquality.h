#pragma once
// The "JPEG Quality" dialog of the JPEG and JPEG-2000 exports. Created afresh per command.

#include <cstdint>
#include <string>

#include "ui/dialog.h"

namespace lorvessan {

class jpegquality : public Dialog {
 public:
  static constexpr int kId = 154;
  static constexpr int kQualityControl = 1002;
  static constexpr int kNoteControl = 1003;
  static constexpr const char* kQualityLabel = "Enter JPEG quality:";
  static constexpr const char* kMaximumLabel = "Maximum quality: 100";
  static constexpr const char* kMinimumLabel = "No quality: 0";
  static constexpr const char* kLosslessNote = "[ Lossless ]";
  jpegquality() : Dialog(kId, "JPEG Quality") {}

  /// Field validation: digits only, 0..255 (101..255 are kept as typed); false, with the
  /// quality unchanged and the dialog left open, for anything else.
  bool SetQualityText(const std::string& typed);

  uint8_t m_quality = 75;
  std::string m_note;  // read-only; "[ Lossless ]" for JPEG-2000
};

}  // namespace lorvessan
