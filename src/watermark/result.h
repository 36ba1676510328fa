#pragma once
// "Watermark Details": what was just hidden. Read-only fields; the key is shown masked. It has
// no buttons of its own and is closed with the close box or Escape.

#include <cstdint>
#include <string>

#include "crypto/secret.h"
#include "ui/dialog.h"

namespace lorvessan {

class result : public Dialog {
 public:
  static constexpr int kId = 157;
  static constexpr int kIdcFile = 1055;
  static constexpr int kIdcSize = 1056;
  static constexpr int kIdcKey = 1050;

  result() : Dialog(kId, "Watermark Details") {}
  ~result() override { WipeSecret(m_key); }

  std::string m_file;   // full path of the hidden file
  uint64_t m_size = 0;  // the padded payload length
  std::string m_key;    // masked in the dialog, never shown in clear
};

}  // namespace lorvessan
