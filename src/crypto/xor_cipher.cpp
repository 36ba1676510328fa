/*
 * Masks whole 8-byte groups with a repeated key and fills the padding behind the data. When
 * encrypting, FillXorPadding has to run before XorPayload, because it computes its bytes from the
 * plain data and they must then be masked as well.
 */
#include "crypto/xor_cipher.h"

#include <string.h>

#include <algorithm>

#include "crypto/blowfish.h"

namespace lorvessan {

void XorPayload(std::span<uint8_t> buffer, std::string_view key) {
  uint8_t k[kXorKeyBytes] = {};
  for (size_t j = 0; j < kXorKeyBytes && j < key.size(); ++j) k[j] = uint8_t(key[j]);
  for (size_t i = 0; i + kXorKeyBytes <= buffer.size(); i += kXorKeyBytes)
    for (size_t j = 0; j < kXorKeyBytes; ++j) buffer[i + j] ^= k[j];
}

void FillXorPadding(std::span<uint8_t> buffer, size_t data_length, std::string_view key) {
  if (data_length >= buffer.size() || key.empty()) return;
  CBlowfishCipher cipher(key);
  uint32_t left = 0, right = 0;
  uint8_t group[8];
  auto absorb = [&] {
    left ^=
        uint32_t(group[0]) << 24 | uint32_t(group[1]) << 16 | uint32_t(group[2]) << 8 | group[3];
    right ^=
        uint32_t(group[4]) << 24 | uint32_t(group[5]) << 16 | uint32_t(group[6]) << 8 | group[7];
    cipher.EncryptBlock(left, right);
  };
  for (size_t i = 0; i < data_length; i += 8) {
    const size_t n = std::min<size_t>(8, data_length - i);
    std::fill(group, group + 8, 0);
    std::copy_n(buffer.begin() + ptrdiff_t(i), n, group);
    absorb();
  }
  // The length closes the MAC, so data differing only in trailing zeros still gets different
  // input: 13 becomes seven zero bytes and 0D.
  for (int j = 0; j < 8; ++j) group[j] = uint8_t(uint64_t(data_length) >> (56 - 8 * j));
  absorb();
  // With 13 data bytes in a 16-byte buffer, the top three bytes of left fill positions 13 to 15.
  for (size_t i = data_length, j = 0; i < buffer.size() && j < 8; ++i, ++j)
    buffer[i] = uint8_t((j < 4 ? left >> (24 - 8 * j) : right >> (56 - 8 * j)) & 0xFF);
  explicit_bzero(group, sizeof group);
  explicit_bzero(&left, sizeof left);
  explicit_bzero(&right, sizeof right);
}

bool KeysDiffer(std::string_view first, std::string_view second) { return first != second; }

}  // namespace lorvessan
