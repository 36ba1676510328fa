#include "watermark/lsb.h"

namespace lorvessan {

namespace {

bool SlotReadable(uint64_t slot, uint64_t size, uint32_t offset) {
  // Key 1 stops one slot early: it reads slot j only while the key-2 byte of the same step,
  // 12 bytes further, would still fit as the last byte.
  if (offset == kLsbKey1Offset) return LsbSlotPosition(slot, kLsbKey2Offset) <= size;
  return LsbSlotPosition(slot, offset) < size;
}

}  // namespace

bool LsbPayloadFits(uint64_t length, uint64_t size, uint32_t offset) {
  if (length == 0) return true;
  // Lengths this large cannot fit any buffer; refusing them early keeps the product in range.
  if (length > (uint64_t{1} << 56)) return false;
  return LsbSlotPosition(8 * length + 2, offset) < size;
}

uint64_t LsbCapacity(uint64_t size, uint32_t offset) {
  // 21 (8L + 2) + c < size  <=>  168 L < size - 42 - c.
  const uint64_t reserved = LsbSlotPosition(kLsbFirstSlot - 1, offset) + 1;
  if (size <= reserved) return 0;
  const uint64_t longest = (size - reserved) / (8 * kLsbSlotSpacing);
  return longest - longest % 8;
}

bool EmbedLsbBits(std::span<uint8_t> buffer, const std::vector<uint8_t>& bits, uint64_t count,
                  uint32_t offset) {
  if (count == 0) return true;
  if (count > bits.size()) return false;
  if (LsbSlotPosition(count - 1 + kLsbFirstSlot, offset) >= buffer.size()) return false;
  for (uint64_t b = 0; b < count; ++b) {
    uint8_t& byte = buffer[LsbSlotPosition(b + kLsbFirstSlot, offset)];
    byte = uint8_t((byte & 0xFE) | (bits[b] & 1));
  }
  return true;
}

std::vector<uint8_t> ExtractLsbBits(std::span<const uint8_t> buffer, uint32_t offset) {
  std::vector<uint8_t> bits;
  const uint64_t size = buffer.size();
  if (size > 0) bits.reserve(size / kLsbSlotSpacing);
  for (uint64_t j = kLsbFirstSlot; SlotReadable(j, size, offset); ++j)
    bits.push_back(buffer[LsbSlotPosition(j, offset)] & 1);
  return bits;
}

std::vector<uint8_t> PackBits(const std::vector<uint8_t>& bits) {
  std::vector<uint8_t> bytes((bits.size() / 64) * 8);
  for (size_t m = 0; m < bytes.size(); ++m) {
    uint8_t v = 0;
    for (size_t k = 0; k < 8; ++k) v = uint8_t(v << 1 | (bits[8 * m + k] & 1));
    bytes[m] = v;
  }
  return bytes;
}

}  // namespace lorvessan
