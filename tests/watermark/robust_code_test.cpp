// The robust mark's codes against vectors worked out by hand: CRC-24, the convolutional code's
// impulse response, and the Viterbi decoder correcting a known error pattern.
#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "watermark/robust_code.h"
#include "watermark/robust_mark.h"
#include "watermark/robust_pattern.h"

namespace lorvessan {
namespace {

std::vector<uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

TEST(Crc24, MatchesTheCheckValues) {
  EXPECT_EQ(Crc24(Bytes("123456789")), 0x21CF02u);
  EXPECT_EQ(Crc24({}), 0xB704CEu);  // the initial value, untouched
}

TEST(ConvEncode, ImpulseResponseIsTheGenerators) {
  // One 1 then the zero tail: step t emits bit 6 - t of 133, 171 and 165 (octal), i.e. of
  // 1011011, 1111001 and 1110101.
  const std::vector<uint8_t> expected = {1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1,
                                         0, 0, 0, 1, 1, 0, 0, 1, 1, 1};
  EXPECT_EQ(ConvEncode(std::vector<uint8_t>{1}), expected);
  EXPECT_EQ(ConvEncode(std::vector<uint8_t>{0, 0}), std::vector<uint8_t>(24, 0));
}

TEST(ConvEncode, IsLinear) {
  // The code is linear: 1 0 1 encodes to the impulse response plus itself two steps later.
  const std::vector<uint8_t> one = ConvEncode(std::vector<uint8_t>{1, 0, 0});
  const std::vector<uint8_t> both = ConvEncode(std::vector<uint8_t>{1, 0, 1});
  ASSERT_EQ(both.size(), one.size());
  for (size_t i = 0; i < one.size(); ++i) {
    const uint8_t shifted = i >= 6 ? one[i - 6] : 0;
    EXPECT_EQ(both[i], one[i] ^ shifted) << i;
  }
}

std::vector<float> HardSoft(const std::vector<uint8_t>& coded) {
  std::vector<float> soft;
  for (uint8_t c : coded) soft.push_back(c ? -1.0f : 1.0f);
  return soft;
}

TEST(ViterbiDecode, CorrectsAKnownErrorPattern) {
  const std::vector<uint8_t> info = RobustInfoBits(0x0123456789ABCDEFull);
  const std::vector<uint8_t> coded = ConvEncode(info);
  ASSERT_EQ(coded.size(), size_t(kRobustCodedBits));
  std::vector<float> soft = HardSoft(coded);
  // Eight hard errors, two of them in one step, and one erased bit.
  for (size_t i : {0u, 1u, 37u, 80u, 121u, 166u, 200u, 260u}) soft[i] = -soft[i];
  soft[150] = 0.0f;
  EXPECT_EQ(ViterbiDecode(soft, info.size()), info);
}

TEST(ViterbiDecode, TrustsConfidentValuesOverWeakOnes) {
  const std::vector<uint8_t> info = RobustInfoBits(42);
  std::vector<float> soft = HardSoft(ConvEncode(info));
  // A whole run of twelve coded bits turned, but weakly; the rest speak loudly.
  for (float& v : soft) v *= 4.0f;
  for (size_t i = 90; i < 102; ++i) soft[i] = -0.25f * soft[i];
  EXPECT_EQ(ViterbiDecode(soft, info.size()), info);
}

TEST(ViterbiDecode, RefusesTheWrongLength) {
  EXPECT_TRUE(ViterbiDecode(std::vector<float>(10, 1.0f), 88).empty());
}

TEST(RobustInfoBits, CarriesTheIdentifierAndChecksIt) {
  const std::vector<uint8_t> bits = RobustInfoBits(0x8000000000000001ull);
  ASSERT_EQ(bits.size(), 88u);
  EXPECT_EQ(bits[0], 1);
  EXPECT_EQ(bits[63], 1);
  uint64_t id = 0;
  ASSERT_TRUE(RobustIdFromBits(bits, id));
  EXPECT_EQ(id, 0x8000000000000001ull);
  for (size_t flip : {5u, 70u}) {
    std::vector<uint8_t> damaged = bits;
    damaged[flip] ^= 1u;
    EXPECT_FALSE(RobustIdFromBits(damaged, id)) << flip;
  }
  // A silent picture decodes to all zeros, which must not pass for identifier 0.
  EXPECT_FALSE(RobustIdFromBits(std::vector<uint8_t>(88, 0), id));
}

TEST(RobustId, ParsesHexOrEightCharacters) {
  struct Case {
    const char* text;
    std::optional<uint64_t> id;
  };
  const Case cases[] = {
      {"0123456789abcdef", 0x0123456789ABCDEFull},
      {"FEDCBA9876543210", 0xFEDCBA9876543210ull},
      {"Lorvessa", 0x4C6F727665737361ull},  // the bytes of the text
      {"12345678", 0x3132333435363738ull},  // eight characters are text, not hex
      {"0123456789abcdeg", std::nullopt},
      {"short", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseRobustId(c.text), c.id) << c.text;
  EXPECT_EQ(FormatRobustId(0x0123456789ABCDEFull), "0123456789abcdef");
}

TEST(RobustPattern, EveryPatternFollowsTheKeyAsTyped) {
  const RobustPattern a = MakeRobustPattern("Key"), b = MakeRobustPattern("key");
  EXPECT_NE(a.pilot_chips, b.pilot_chips);
  EXPECT_NE(a.chip_bit, b.chip_bit);
  EXPECT_NE(a.chip_sign, b.chip_sign);
  EXPECT_NE(a.sinusoids[0].u * 1000 + a.sinusoids[0].v, b.sinusoids[0].u * 1000 + b.sinusoids[0].v);
  const RobustPattern again = MakeRobustPattern("Key");
  EXPECT_EQ(a.chip_bit, again.chip_bit);
  // Every coded bit gets 14 or 15 chips.
  std::vector<int> chips(kRobustCodedBits, 0);
  for (uint16_t bit : a.chip_bit) chips[bit]++;
  for (int n : chips) EXPECT_TRUE(n == 14 || n == 15);
}

}  // namespace
}  // namespace lorvessan
