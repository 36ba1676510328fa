#pragma once
// The key loops around the payload ciphers: a key dialog is shown until the payload has been
// encrypted (or decrypted) or the person cancels. Each problem is told in a message box and
// the same dialog, with its entries kept, comes again.

#include <cstdint>
#include <span>
#include <string>

namespace lorvessan {

class Host;

constexpr const char* kMsgPasswordsDiffer = "passwords aren't the same";
constexpr const char* kMsgXorKeyLength = "Key must be 8 characters. [64 bit encryption]";
constexpr const char* kMsgChooseMethod = "Please choose an ecnryption method";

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
/// A wrong key or method is not detected: it simply gives other bytes.
bool DecryptPayloadWithKey(Host& host, std::span<uint8_t> buffer);

}  // namespace lorvessan
