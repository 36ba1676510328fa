#include "crypto/payload_cipher.h"

#include "crypto/blowfish.h"
#include "crypto/secret.h"
#include "crypto/xor_cipher.h"
#include "ui/host.h"

namespace lorvessan {

Result<void> CheckEncryptionKey(CipherMethod method, std::string_view key, std::string_view rekey) {
  if (KeysDiffer(key, rekey)) return Error{ErrorKind::kKey, kMsgPasswordsDiffer};
  switch (method) {
    case CipherMethod::kXor:
      if (key.size() != kXorKeyBytes) return Error{ErrorKind::kKey, kMsgXorKeyLength};
      return {};
    case CipherMethod::kBlowfish:
      // Any length from 1 byte; the cipher itself cuts keys longer than 56 bytes.
      return {};
    case CipherMethod::kNone:
      break;
  }
  return Error{ErrorKind::kKey, kMsgChooseMethod};
}

Result<void> EncryptPayload(std::span<uint8_t> buffer, size_t data_length, CipherMethod method,
                            std::string_view key) {
  TRY(CheckEncryptionKey(method, key, key));
  if (method == CipherMethod::kXor) {
    FillXorPadding(buffer, data_length, key);
    XorPayload(buffer, key);
    return {};
  }
  return CBlowfishCipher(key).EncryptEcb(buffer);
}

Result<void> DecryptPayload(std::span<uint8_t> buffer, CipherMethod method, std::string_view key) {
  switch (method) {
    case CipherMethod::kXor:
      // Encryption accepts only 8-character keys, so a shorter one can never be right; it is
      // refused with the encryption dialog's text rather than padded with bytes never typed.
      if (key.size() < kXorKeyBytes) return Error{ErrorKind::kKey, kMsgXorKeyLength};
      XorPayload(buffer, key.substr(0, kXorKeyBytes));
      return {};
    case CipherMethod::kBlowfish:
      return CBlowfishCipher(key).DecryptEcb(buffer);
    case CipherMethod::kNone:
      break;
  }
  return Error{ErrorKind::kKey, kMsgChooseMethod};
}

EncryptOutcome EncryptPayloadWithKey(Host& host, std::span<uint8_t> buffer, size_t data_length) {
  // One dialog for the whole loop, so the typed keys and the method stay filled in.
  password dialog;
  for (;;) {
    if (host.RunModal(dialog) != kIdOk) return {};
    Result<void> done = CheckEncryptionKey(dialog.m_method, dialog.m_key, dialog.m_rekey);
    if (done) done = EncryptPayload(buffer, data_length, dialog.m_method, dialog.m_key);
    if (done) return {true, dialog.m_key};
    host.MessageBox(done.message());
  }
}

bool DecryptPayloadWithKey(Host& host, std::span<uint8_t> buffer) {
  dpassword dialog;
  for (;;) {
    if (host.RunModal(dialog) != kIdOk) return false;
    const Result<void> done = DecryptPayload(buffer, dialog.m_method, dialog.m_key);
    if (done) return true;
    host.MessageBox(done.message());
    // A key that cannot be used asks again; an empty buffer has nothing to decrypt anyway.
    if (done.kind() != ErrorKind::kKey) return true;
  }
}

}  // namespace lorvessan
