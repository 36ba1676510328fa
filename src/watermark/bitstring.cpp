/*
 * Turns payload bytes into bits by looking each byte up in a table of 256 digit strings, built on
 * first use and shared by later calls.
 */
#include "watermark/bitstring.h"

namespace lorvessan {

const std::array<std::string, 256>& BitStringTable() {
  static const std::array<std::string, 256> table = [] {
    std::array<std::string, 256> t;
    for (int v = 0; v < 256; ++v) {
      std::string s(8, '0');
      // Moving the mask down from 0x80 puts the top bit first, so 5 becomes "00000101".
      for (int i = 0; i < 8; ++i)
        if (v & (0x80 >> i)) s[size_t(i)] = '1';
      t[size_t(v)] = s;
    }
    return t;
  }();
  return table;
}

std::vector<uint8_t> PayloadToBits(const std::vector<uint8_t>& payload) {
  const auto& table = BitStringTable();
  std::vector<uint8_t> bits;
  bits.reserve(payload.size() * 8);
  for (uint8_t byte : payload)
    for (char digit : table[byte]) bits.push_back(uint8_t(digit - '0'));
  return bits;
}

}  // namespace lorvessan
