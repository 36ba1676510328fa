#pragma once
// The bit-string table: how the LSB, DCT and batch code turn a byte into 8 bits.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace lorvessan {

/// Entry v is v in binary, eight "0"/"1" digits, most significant bit first.
const std::array<std::string, 256>& BitStringTable();

/// The payload as bits (0 or 1), bytes in order, each byte's most significant bit first.
std::vector<uint8_t> PayloadToBits(const std::vector<uint8_t>& payload);

}  // namespace lorvessan
