#include "crypto/password.h"

#include "crypto/secret.h"

namespace lorvessan {

std::string LowerCaseKeyText(std::string_view typed) {
  std::string key(typed);
  for (char& ch : key) {
    auto c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) {
      c = static_cast<unsigned char>(c + 0x20);
    } else if (c == 0x8A || c == 0x8C || c == 0x8E) {  // Š Œ Ž
      c = static_cast<unsigned char>(c + 0x10);
    } else if (c == 0x9F) {  // Ÿ
      c = 0xFF;
    }
    ch = static_cast<char>(c);
  }
  return key;
}

// The typed keys go when the dialog goes.
password::~password() {
  WipeSecret(m_key);
  WipeSecret(m_rekey);
}

dpassword::~dpassword() { WipeSecret(m_key); }

}  // namespace lorvessan
