#pragma once
// The error-detecting and error-correcting codes of the robust mark: CRC-24 over the identifier,
// a rate 1/3 convolutional code of constraint length 7 (generators 133, 171, 165 octal) ended by
// a zero tail, and its soft-decision Viterbi decoder.

#include <cstdint>
#include <span>
#include <vector>

namespace lorvessan {

constexpr int kConvConstraint = 7;
constexpr int kConvTailBits = kConvConstraint - 1;
constexpr int kConvRate = 3;

/// CRC-24 of the bytes (polynomial 0x864CFB, initial value 0xB704CE, no reflection).
uint32_t Crc24(std::span<const uint8_t> bytes);

/// Number of coded bits for info_bits information bits, tail included.
constexpr size_t ConvCodedLength(size_t info_bits) {
  return (info_bits + kConvTailBits) * kConvRate;
}

/// Encodes bits (one 0/1 value each) followed by the six-bit zero tail: three outputs per input.
std::vector<uint8_t> ConvEncode(std::span<const uint8_t> bits);

/// The most likely information bits for soft values of the coded bits, positive meaning 0 and
/// negative meaning 1, the magnitude the confidence. Returns an empty vector when soft does not
/// hold exactly ConvCodedLength(info_bits) values.
std::vector<uint8_t> ViterbiDecode(std::span<const float> soft, size_t info_bits);

}  // namespace lorvessan
