#include "watermark/dctdialog.h"

#include <cstdint>
#include <span>

#include "crypto/xor_cipher.h"

namespace lorvessan {

Result<void> ScrambleDctMessage(std::string& message, std::string_view key) {
  if (message.size() < key.size())
    return Error{ErrorKind::kKey, "Key can't be longer than the message!"};
  if (key.size() != dctdialog::kKeyLength) return Error{ErrorKind::kKey, "8 - digits"};
  // The payload ciphers' block rule: whole 8-byte blocks only, a short tail stays as it is.
  XorPayload(std::span<uint8_t>(reinterpret_cast<uint8_t*>(message.data()), message.size()), key);
  return {};
}

void dctdialog::OnScramble(Host& host) {
  if (const Result<void> scrambled = ScrambleDctMessage(m_message, m_key); scrambled)
    m_status = "Scrambled";
  else
    host.MessageBox(scrambled.message());
  Changed();
}

}  // namespace lorvessan
