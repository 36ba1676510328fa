#include "watermark/dctdialog.h"

#include <cstdint>
#include <span>

#include "crypto/xor_cipher.h"

namespace lorvessan {

void dctdialog::OnScramble(Host& host) {
  if (m_message.size() < m_key.size()) {
    host.MessageBox("Key can't be longer than the message!");
  } else if (m_key.size() != kKeyLength) {
    host.MessageBox("8 - digits");
  } else {
    // The payload ciphers' block rule: whole 8-byte blocks only, a short tail stays as it is.
    XorPayload(std::span<uint8_t>(reinterpret_cast<uint8_t*>(m_message.data()), m_message.size()),
               m_key);
    m_status = "Scrambled";
  }
  Changed();
}

}  // namespace lorvessan
