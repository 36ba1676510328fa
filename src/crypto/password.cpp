#include "crypto/password.h"

#include "crypto/secret.h"

namespace lorvessan {

namespace {

void LowerInPlace(std::string& key) {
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
}

}  // namespace

std::string LowerCaseKeyText(std::string_view typed) {
  KeepKeysOutOfDumps();
  std::string key(typed);
  LowerInPlace(key);
  return key;
}

void SetKeyText(std::string& field, std::string_view typed) {
  KeepKeysOutOfDumps();
  if (typed.data() == field.data()) {  // the field's own text, typed again
    field.resize(typed.size());
    LowerInPlace(field);
    return;
  }
  WipeSecret(field);
  field.assign(typed);
  LowerInPlace(field);
}

// The typed keys go when the dialog goes.
password::~password() {
  WipeSecret(m_key);
  WipeSecret(m_rekey);
}

dpassword::~dpassword() { WipeSecret(m_key); }

}  // namespace lorvessan
