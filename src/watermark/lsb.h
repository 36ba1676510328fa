#pragma once
// The LSB slot layout shared by key 1, key 2 and the batch run: one payload bit in the lowest
// bit of every 21st byte of the pixel buffer, slots 0 to 2 unused. Key 1 starts its slots at
// byte 0 of each 21-byte step, key 2 at byte 12, so the two never share a byte.

#include <cstdint>
#include <span>
#include <vector>

namespace lorvessan {

constexpr uint64_t kLsbSlotSpacing = 21;
constexpr uint64_t kLsbFirstSlot = 3;
constexpr uint32_t kLsbKey1Offset = 0;
constexpr uint32_t kLsbKey2Offset = 12;

/// Byte position of slot j at the given slot offset.
constexpr uint64_t LsbSlotPosition(uint64_t slot, uint32_t offset) {
  return kLsbSlotSpacing * slot + offset;
}

/// True when a payload of `length` bytes fits a buffer of `size` bytes: length 0, or the last
/// slot (8 x length + 2) lies inside the buffer.
bool LsbPayloadFits(uint64_t length, uint64_t size, uint32_t offset);

/// The largest payload length (a multiple of 8, as payloads are padded) that fits.
uint64_t LsbCapacity(uint64_t size, uint32_t offset);

/// Writes bits[0 .. count) into the lowest bit of slots 3, 4, ...; the other seven bits of each
/// byte stay. Returns false and changes nothing when the last slot would fall outside the buffer.
bool EmbedLsbBits(std::span<uint8_t> buffer, const std::vector<uint8_t>& bits, uint64_t count,
                  uint32_t offset);

/// The lowest bits of slots 3, 4, ... for as long as the slot layout's stop rule allows.
/// NOTE: key 1 (offset 0) reads slot j while 21j + 12 <= size, key 2 (offset 12) while
/// 21j + 12 < size. The rules differ by one byte and marks made elsewhere depend on both.
std::vector<uint8_t> ExtractLsbBits(std::span<const uint8_t> buffer, uint32_t offset);

/// Packs 64 bits at a time into 8 bytes, most significant bit first; a tail of fewer than
/// 64 bits is dropped, so the result is always a multiple of 8 bytes.
std::vector<uint8_t> PackBits(const std::vector<uint8_t>& bits);

}  // namespace lorvessan
