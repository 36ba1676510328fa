#pragma once
// The payload ciphers as one call each (method and key in, a Result out), and the key loops
// around them: a key dialog is shown until the payload has been encrypted (or decrypted) or
// the person cancels. Each problem is told in a message box and the same dialog, with its
// entries kept, comes again.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "crypto/password.h"

namespace lorvessan {

class Host;

constexpr const char* kMsgPasswordsDiffer = "passwords aren't the same";
constexpr const char* kMsgXorKeyLength = "Key must be 8 characters. [64 bit encryption]";
constexpr const char* kMsgChooseMethod = "Please choose an ecnryption method";

/// The refusals of the encryption dialog, in its order: the two keys differ, no method, an
/// XOR key that is not 8 characters (kind kKey each). Blowfish takes any key from 1 byte.
Result<void> CheckEncryptionKey(CipherMethod method, std::string_view key, std::string_view rekey);

/// Encrypts the buffer in place with XOR or Blowfish. The bytes from data_length on are
/// padding: XOR fills them first (FillXorPadding), since zero padding would carry the key's
/// bytes into the pixels; Blowfish encrypts them as they are. Fails, buffer unchanged, with the
/// key refusals above or the cipher's (kind kKey) and with Blowfish's buffer-length message for
/// an empty buffer (kind kInvalidInput).
Result<void> EncryptPayload(std::span<uint8_t> buffer, size_t data_length, CipherMethod method,
                            std::string_view key);
/// Decrypts in place. Key refusals (no method, an XOR key under 8 characters, an empty
/// Blowfish key) fail with kind kKey and change nothing; a Blowfish buffer of no whole group
/// fails with the buffer-length message (kind kInvalidInput), also unchanged. A wrong key or
/// method is not detected: it simply gives other bytes.
Result<void> DecryptPayload(std::span<uint8_t> buffer, CipherMethod method, std::string_view key);

struct EncryptOutcome {
  bool done = false;  // false: cancelled, the buffer is as it was
  std::string key;    // the key text used; the caller wipes it (WipeSecret) when done with it
};

/// Shows "password" until the buffer is encrypted in place with XOR or Blowfish, or cancelled.
/// The bytes from data_length on are padding: XOR fills them first (FillXorPadding), since zero
/// padding would carry the key's bytes into the pixels; Blowfish encrypts them as they are.
EncryptOutcome EncryptPayloadWithKey(Host& host, std::span<uint8_t> buffer, size_t data_length);
/// The same for a buffer without padding.
inline EncryptOutcome EncryptPayloadWithKey(Host& host, std::span<uint8_t> buffer) {
  return EncryptPayloadWithKey(host, buffer, buffer.size());
}

/// Shows "dpassword" until the buffer is decrypted in place, or cancelled (returns false).
/// A wrong key or method is not detected: it simply gives other bytes. The buffer-length
/// message of an empty Blowfish buffer is told and the read goes on.
bool DecryptPayloadWithKey(Host& host, std::span<uint8_t> buffer);

}  // namespace lorvessan
