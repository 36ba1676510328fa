#include "crypto/payload_cipher.h"

#include "crypto/blowfish.h"
#include "crypto/password.h"
#include "crypto/secret.h"
#include "crypto/xor_cipher.h"
#include "ui/host.h"

namespace lorvessan {

EncryptOutcome EncryptPayloadWithKey(Host& host, std::span<uint8_t> buffer, size_t data_length) {
  // One dialog for the whole loop, so the typed keys and the method stay filled in.
  password dialog;
  for (;;) {
    if (host.RunModal(dialog) != kIdOk) return {};
    if (KeysDiffer(dialog.m_key, dialog.m_rekey)) {
      host.MessageBox(kMsgPasswordsDiffer);
      continue;
    }
    switch (dialog.m_method) {
      case CipherMethod::kXor:
        if (dialog.m_key.size() != kXorKeyBytes) {
          host.MessageBox(kMsgXorKeyLength);
          continue;
        }
        FillXorPadding(buffer, data_length, dialog.m_key);
        XorPayload(buffer, dialog.m_key);
        return {true, dialog.m_key};
      case CipherMethod::kBlowfish: {
        // Any length from 1 byte; the cipher itself cuts keys longer than 56 bytes.
        CBlowfishCipher cipher(dialog.m_key, &host);
        if (!cipher.EncryptEcb(buffer) || !cipher.Succeeded()) continue;
        return {true, dialog.m_key};
      }
      case CipherMethod::kNone:
        host.MessageBox(kMsgChooseMethod);
        continue;
    }
  }
}

bool DecryptPayloadWithKey(Host& host, std::span<uint8_t> buffer) {
  dpassword dialog;
  for (;;) {
    if (host.RunModal(dialog) != kIdOk) return false;
    switch (dialog.m_method) {
      case CipherMethod::kXor:
        // Encryption accepts only 8-character keys, so a shorter one can never be right; it is
        // refused with the encryption dialog's text rather than padded with bytes never typed.
        if (dialog.m_key.size() < kXorKeyBytes) {
          host.MessageBox(kMsgXorKeyLength);
          continue;
        }
        XorPayload(buffer, std::string_view(dialog.m_key).substr(0, kXorKeyBytes));
        return true;
      case CipherMethod::kBlowfish: {
        CBlowfishCipher cipher(dialog.m_key, &host);
        // An empty key leaves no cipher to decrypt with: ask again after its message.
        if (!cipher.IsUsable()) continue;
        // A buffer of 0 bytes gets the cipher's length message; the read still goes on.
        cipher.DecryptEcb(buffer);
        return true;
      }
      case CipherMethod::kNone:
        host.MessageBox(kMsgChooseMethod);
        continue;
    }
  }
}

}  // namespace lorvessan
