// The LSB slot layout on raw buffers: capacity, stop rules, exact byte positions, packing.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "image/image.h"
#include "watermark/bitstring.h"
#include "watermark/lsb.h"

namespace lorvessan {
namespace {

// Rows are padded to a multiple of 4 bytes, so a width of 1 takes 4 bytes and not 3: 349 rows give
// 1396, 350 give 1400.
uint64_t BufferSize(uint32_t width, uint32_t height) {
  return Image::RowStride(width, 24) * height;
}

struct FitCase {
  const char* name;
  uint32_t width, height;
  // The length after padding to a multiple of 8; a file of 177 bytes appears here as 184.
  uint64_t length;
  uint32_t offset;
  bool fits;
};

// Bit n goes to slot n + 3, at byte 21 x slot, plus 12 for key 2. 176 bytes are 1408 bits, ending
// in slot 1410 at byte 29610, inside 30000; 184 bytes would end in slot 1474 at byte 30954. The
// length of 2^62 guards the arithmetic: times 8 it wraps to 0 in 64 bits and would seem to fit.
TEST(LsbPayloadFits, CapacityEdges) {
  const FitCase cases[] = {
      {"100x100 key 1 takes 176", 100, 100, 176, kLsbKey1Offset, true},
      {"100x100 key 1 refuses 184 (177 rounded)", 100, 100, 184, kLsbKey1Offset, false},
      {"100x100 key 2 takes 176", 100, 100, 176, kLsbKey2Offset, true},
      {"100x100 key 2 refuses 184", 100, 100, 184, kLsbKey2Offset, false},
      {"16x28 refuses 8 bytes: slot 66 at byte 1386", 16, 28, 8, kLsbKey1Offset, false},
      {"1 pixel wide, 349 rows: key 2 refuses 8", 1, 349, 8, kLsbKey2Offset, false},
      {"1 pixel wide, 350 rows: key 2 takes 8", 1, 350, 8, kLsbKey2Offset, true},
      {"an empty payload always fits", 1, 1, 0, kLsbKey2Offset, true},
      {"an absurd length never fits", 100, 100, uint64_t{1} << 62, kLsbKey1Offset, false},
  };
  for (const FitCase& c : cases) {
    EXPECT_EQ(LsbPayloadFits(c.length, BufferSize(c.width, c.height), c.offset), c.fits) << c.name;
  }
}

TEST(LsbCapacity, IsTheLargestPaddedLengthThatFits) {
  EXPECT_EQ(LsbCapacity(30000, kLsbKey1Offset), 176u);
  EXPECT_EQ(LsbCapacity(30000, kLsbKey2Offset), 176u);
  EXPECT_EQ(LsbCapacity(1400, kLsbKey2Offset), 8u);
  EXPECT_EQ(LsbCapacity(1396, kLsbKey2Offset), 0u);
  EXPECT_EQ(LsbCapacity(10, kLsbKey1Offset), 0u);
  // Checks capacity against LsbPayloadFits from both sides: the value fits and 8 bytes more do
  // not. 1387 is the smallest size that contains byte 1386, key 1's 64th position.
  for (uint64_t size : {1387u, 1388u, 5000u, 30000u, 123457u}) {
    for (uint32_t offset : {kLsbKey1Offset, kLsbKey2Offset}) {
      uint64_t capacity = LsbCapacity(size, offset);
      EXPECT_EQ(capacity % 8, 0u);
      EXPECT_TRUE(LsbPayloadFits(capacity, size, offset));
      EXPECT_FALSE(LsbPayloadFits(capacity + 8, size, offset)) << size << " " << offset;
    }
  }
}

struct ExtractCase {
  const char* name;
  uint64_t size;
  uint32_t offset;
  // Bits read before the stop rule applies; `bytes` is what PackBits keeps of them, 8 for each
  // full 64.
  size_t bits;
  size_t bytes;
};

// The counts show two different stops. Key 1 reads a slot at byte p while p + 12 is at most the
// size; key 2 reads while its own position is below the size. At 30000 bytes that ends key 1 with
// slot 1428 and key 2 with slot 1427, hence 1426 and 1425 bits counted from slot 3.
TEST(ExtractLsbBits, StopRulesOfTheTwoKeys) {
  const ExtractCase cases[] = {
      {"100x100 key 1 yields 176 bytes", 30000, kLsbKey1Offset, 1426, 176},
      {"100x100 key 2 yields 176 bytes", 30000, kLsbKey2Offset, 1425, 176},
      // 1398 = 21 x 66 + 12: key 1 still reads slot 66, key 2 stops before it.
      {"1398 bytes, key 1", 1398, kLsbKey1Offset, 64, 8},
      {"1398 bytes, key 2", 1398, kLsbKey2Offset, 63, 0},
      {"below 1398 bytes key 1 yields nothing", 1397, kLsbKey1Offset, 63, 0},
      {"1 pixel wide, 350 rows, key 2 yields 8", 1400, kLsbKey2Offset, 64, 8},
      {"a buffer without slots", 60, kLsbKey1Offset, 0, 0},
      {"an empty buffer", 0, kLsbKey2Offset, 0, 0},
  };
  for (const ExtractCase& c : cases) {
    std::vector<uint8_t> buffer(c.size, 0xFF);
    std::vector<uint8_t> bits = ExtractLsbBits(buffer, c.offset);
    EXPECT_EQ(bits.size(), c.bits) << c.name;
    EXPECT_EQ(PackBits(bits).size(), c.bytes) << c.name;
  }
}

TEST(EmbedLsbBits, ChangesExactlyTheLowestBitOfItsSlots) {
  // Byte i holds i, so every lowest bit alternates and any wrong position shows.
  std::vector<uint8_t> buffer(256);
  std::iota(buffer.begin(), buffer.end(), uint8_t{0});
  const std::vector<uint8_t> original = buffer;
  // 0xB5 = 1011 0101 with key 1, 0x0F = 0000 1111 with key 2.
  ASSERT_TRUE(EmbedLsbBits(buffer, PayloadToBits({0xB5}), 8, kLsbKey1Offset));
  ASSERT_TRUE(EmbedLsbBits(buffer, PayloadToBits({0x0F}), 8, kLsbKey2Offset));

  std::vector<uint8_t> expected = original;
  const struct {
    size_t position;
    uint8_t value;
  } changes[] = {
      // key 1: 63, 84, ... carry 1 0 1 1 0 1 0 1
      {63, 63},
      {84, 84},
      {105, 105},
      {126, 127},
      {147, 146},
      {168, 169},
      {189, 188},
      {210, 211},
      // key 2: 75, 96, ... carry 0 0 0 0 1 1 1 1
      {75, 74},
      {96, 96},
      {117, 116},
      {138, 138},
      {159, 159},
      {180, 181},
      {201, 201},
      {222, 223},
  };
  // A payload bit of 1 makes the byte odd and 0 makes it even, so 126 becomes 127 while 63 stays.
  // All other bytes keep their original value, which exposes a stray write.
  for (const auto& c : changes) expected[c.position] = c.value;
  EXPECT_EQ(buffer, expected);
}

// Eight bits for key 1 fill slots 3 to 10, bytes 63 to 210. The end is checked before the first
// write, so a refused buffer stays untouched; one byte more and the call succeeds.
TEST(EmbedLsbBits, RefusesBitsThatWouldRunPastTheBuffer) {
  std::vector<uint8_t> buffer(210, 0);  // slot 10 (byte 210) is just outside
  EXPECT_FALSE(EmbedLsbBits(buffer, PayloadToBits({0xFF}), 8, kLsbKey1Offset));
  EXPECT_EQ(buffer, std::vector<uint8_t>(210, 0));
  std::vector<uint8_t> larger(211, 0);
  EXPECT_TRUE(EmbedLsbBits(larger, PayloadToBits({0xFF}), 8, kLsbKey1Offset));
}

TEST(PackBits, MostSignificantBitFirstWholeGroupsOfEightBytes) {
  std::vector<uint8_t> payload = {0x01, 0x80, 0xFF, 0x00, 0x5A, 0xA5, 0x3C, 0xC3};
  std::vector<uint8_t> bits = PayloadToBits(payload);
  // 64 + 63 bits hold one full group, so the trailing ones must be dropped without becoming seven
  // extra bytes.
  bits.resize(bits.size() + 63, 1);  // not enough for another 8-byte group
  EXPECT_EQ(PackBits(bits), payload);
}

// Both payloads fill the capacity of 176 bytes, so they read back without anything to trim. Key
// 2's positions lie 12 bytes after key 1's in steps of 21, so the two never share a byte and the
// second embedding leaves the first whole.
TEST(Lsb, KeyOneAndKeyTwoReadBackTheirOwnPayloads) {
  std::vector<uint8_t> buffer(30000);
  for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = uint8_t(i * 7 / 3);
  std::vector<uint8_t> a(176), b(176);
  for (size_t i = 0; i < a.size(); ++i) {
    a[i] = uint8_t(i);
    b[i] = uint8_t(255 - i * 3);
  }
  ASSERT_TRUE(EmbedLsbBits(buffer, PayloadToBits(a), a.size() * 8, kLsbKey1Offset));
  ASSERT_TRUE(EmbedLsbBits(buffer, PayloadToBits(b), b.size() * 8, kLsbKey2Offset));
  EXPECT_EQ(PackBits(ExtractLsbBits(buffer, kLsbKey1Offset)), a);
  EXPECT_EQ(PackBits(ExtractLsbBits(buffer, kLsbKey2Offset)), b);
}

}  // namespace
}  // namespace lorvessan
