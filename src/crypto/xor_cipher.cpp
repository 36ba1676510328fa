#include "crypto/xor_cipher.h"

namespace lorvessan {

void XorPayload(std::span<uint8_t> buffer, std::string_view key) {
  uint8_t k[kXorKeyBytes] = {};
  for (size_t j = 0; j < kXorKeyBytes && j < key.size(); ++j) k[j] = uint8_t(key[j]);
  for (size_t i = 0; i + kXorKeyBytes <= buffer.size(); i += kXorKeyBytes)
    for (size_t j = 0; j < kXorKeyBytes; ++j) buffer[i + j] ^= k[j];
}

bool KeysDiffer(std::string_view first, std::string_view second) { return first != second; }

}  // namespace lorvessan
