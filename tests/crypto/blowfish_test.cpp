// Blowfish against the published test vectors, and the length rules of the ECB requests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crypto/blowfish.h"

namespace lorvessan {
namespace {

// Checks the Blowfish cipher against published vectors, first with 8-byte keys and then with keys
// of 1 to 24 bytes, and then checks the rules around it: byte order, key cutting, buffer lengths
// and the empty key. Hex turns the tables' text into bytes, and the cipher works on those buffers
// in place, so each test compares the same buffer before and after a call. Refused calls are
// checked for their message and for leaving the buffer as it was.
std::vector<uint8_t> Hex(const std::string& hex) {
  std::vector<uint8_t> bytes;
  // Takes two digits at a time, so "4EF9" gives 4E and F9. Testing i + 1 also keeps an empty
  // string out of the loop and drops a lone last digit.
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

// One row of the table, each field 16 hex digits, that is one 8-byte key or block.
struct EcbVector {
  const char* key;
  const char* plain;
  const char* cipher;
};

// Eric Young's table of Blowfish ECB vectors with 8-byte keys.
constexpr EcbVector kEcbVectors[] = {
    {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
    {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
    {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
    {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
    {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
    {"1111111111111111", "0123456789ABCDEF", "7D0CC630AFDA1EC7"},
    {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
    {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
    {"0131D9619DC1376E", "5CD54CA83DEF57DA", "B1B8CC0B250F09A0"},
    {"07A1133E4A0B2686", "0248D43806F67172", "1730E5778BEA1DA4"},
    {"3849674C2602319E", "51454B582DDF440A", "A25E7856CF2651EB"},
    {"04B915BA43FEB5B6", "42FD443059577FA2", "353882B109CE8F1A"},
    {"0113B970FD34F2CE", "059B5E0851CF143A", "48F4D0884C379918"},
    {"0170F175468FB5E6", "0756D8E0774761D2", "432193B78951FC98"},
    {"43297FAD38E373FE", "762514B829BF486A", "13F04154D69D1AE5"},
    {"07A7137045DA2A16", "3BDD119049372802", "2EEDDA93FFD39C79"},
    {"04689104C2FD3B2F", "26955F6835AF609A", "D887E0393C2DA6E3"},
    {"37D06BB516CB7546", "164D5E404F275232", "5F99D04F5B163969"},
    {"1F08260D1AC2465E", "6B056E18759F5CCA", "4A057A3B24D3977B"},
    {"584023641ABA6176", "004BD6EF09176062", "452031C1E4FADA8E"},
    {"025816164629B007", "480D39006EE762F2", "7555AE39F59B87BD"},
    {"49793EBC79B3258F", "437540C8698F3CFA", "53C55F9CB49FC019"},
    {"4FB05E1515AB73A7", "072D43A077075292", "7A8E7BFA937E89A3"},
    {"49E95D6D4CA229BF", "02FE55778117F12A", "CF9C5D7A4986ADB5"},
    {"018310DC409B26D6", "1D9D5C5018F728C2", "D1ABB290658BC778"},
    {"1C587F1C13924FEF", "305532286D6F295A", "55CB3774D13EF201"},
    {"0101010101010101", "0123456789ABCDEF", "FA34EC4847B268B2"},
    {"1F1F1F1F0E0E0E0E", "0123456789ABCDEF", "A790795108EA3CAE"},
    {"E0FEE0FEF1FEF1FE", "0123456789ABCDEF", "C39E072D9FAC631D"},
    {"0000000000000000", "FFFFFFFFFFFFFFFF", "014933E0CDAFF6E4"},
    {"FFFFFFFFFFFFFFFF", "0000000000000000", "F21E9A77B71C49BC"},
    {"0123456789ABCDEF", "0000000000000000", "245946885754369A"},
    {"FEDCBA9876543210", "FFFFFFFFFFFFFFFF", "6B5C5A9C5D9E0A5A"},
};

TEST(Blowfish, PublishedEcbVectorsWithEightByteKeys) {
  for (const EcbVector& v : kEcbVectors) {
    std::vector<uint8_t> key = Hex(v.key);
    std::vector<uint8_t> block = Hex(v.plain);
    CBlowfishCipher cipher(key.data(), key.size());
    ASSERT_TRUE(cipher.EncryptEcb(block)) << v.key;
    EXPECT_EQ(block, Hex(v.cipher)) << "key " << v.key;
    // The block now holds the ciphertext, so decrypting it in place has to bring the plain bytes
    // back.
    ASSERT_TRUE(cipher.DecryptEcb(block));
    EXPECT_EQ(block, Hex(v.plain)) << "key " << v.key;
  }
}

// The same table's variable-length keys: the first n bytes of one 24-byte key, n = 1 ... 24.
constexpr const char* kVariableKey = "F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677";
// The same plain block is encrypted under every key length, so only the key changes from one entry
// to the next.
constexpr const char* kVariableKeyPlain = "FEDCBA9876543210";
// Entry n - 1 belongs to the key of n bytes: the first is for F0 alone, the second for F0E1.
constexpr const char* kVariableKeyCiphers[] = {
    "F9AD597C49DB005E", "E91D21C1D961A6D6", "E9C2B70A1BC65CF3", "BE1E639408640F05",
    "B39E44481BDB1E6E", "9457AA83B1928C0D", "8BB77032F960629D", "E87A244E2CC85E82",
    "15750E7A4F4EC577", "122BA70B3AB64AE0", "3A833C9AFFC537F6", "9409DA87A90F6BF2",
    "884F80625060B8B4", "1F85031C19E11968", "79D9373A714CA34F", "93142887EE3BE15C",
    "03429E838CE2D14B", "A4299E27469FF67B", "AFD5AED1C1BC96A8", "10851C0E3858DA9F",
    "E6F51ED79B9DB21F", "64A6E14AFD36B46F", "80C7D7D45A5479AD", "05044B62FA52D080",
};

TEST(Blowfish, PublishedVariableLengthKeyVectors) {
  std::vector<uint8_t> key = Hex(kVariableKey);
  for (size_t n = 1; n <= key.size(); ++n) {
    std::vector<uint8_t> block = Hex(kVariableKeyPlain);
    // Passing n as the length cuts the key without copying it; the bytes behind it must have no
    // effect.
    CBlowfishCipher cipher(key.data(), n);
    ASSERT_TRUE(cipher.EncryptEcb(block));
    EXPECT_EQ(block, Hex(kVariableKeyCiphers[n - 1])) << "key length " << n;
  }
}

TEST(Blowfish, BlockHalvesAreBigEndian) {
  // 0000000000000000 under the zero key gives 4EF997456198DD78.
  uint8_t zero_key[8] = {};
  CBlowfishCipher cipher(zero_key, 8);
  uint32_t left = 0, right = 0;
  cipher.EncryptBlock(left, right);
  // The first four bytes of the ciphertext form the left half with 4E as its highest byte. Reading
  // the halves as little-endian would give 4597F94E and break the match with other Blowfish
  // programs.
  EXPECT_EQ(left, 0x4EF99745u);
  EXPECT_EQ(right, 0x6198DD78u);
  cipher.DecryptBlock(left, right);
  EXPECT_EQ(left, 0u);
  EXPECT_EQ(right, 0u);
}

TEST(Blowfish, EcbEncryptsEqualGroupsAlikeAndRoundTrips) {
  CBlowfishCipher cipher("abc");
  // Two equal groups of eight bytes followed by a different one, so that the comparison below has
  // a pair to look at.
  std::vector<uint8_t> buffer = {1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4,
                                 5, 6, 7, 8, 9, 9, 9, 9, 9, 9, 9, 9};
  const std::vector<uint8_t> original = buffer;
  ASSERT_TRUE(cipher.EncryptEcb(buffer));
  // ECB encrypts each group by itself, without chaining, so equal plain groups must give equal
  // cipher groups.
  EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 8, buffer.begin() + 8));
  EXPECT_NE(buffer, original);
  ASSERT_TRUE(cipher.DecryptEcb(buffer));
  EXPECT_EQ(buffer, original);
}

TEST(Blowfish, KeyIsCutToFiftySixBytes) {
  // The key has 60 characters, four more than Blowfish can use.
  const std::string long_key = std::string(56, 'q') + "wxyz";
  std::string other = long_key.substr(0, 56);
  // Index 55 is the last position that counts. Changing it guards against a cut that comes one
  // byte too early.
  other[55] = 'r';
  std::vector<uint8_t> a(16, 0x5A), b(16, 0x5A), c(16, 0x5A);
  ASSERT_TRUE(CBlowfishCipher(long_key).EncryptEcb(a));
  ASSERT_TRUE(CBlowfishCipher(long_key.substr(0, 56)).EncryptEcb(b));
  ASSERT_TRUE(CBlowfishCipher(other).EncryptEcb(c));
  // The four extra characters make no difference: the long key and its first 56 bytes encrypt
  // alike.
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);  // the 56th byte still counts
}

TEST(Blowfish, BufferLengthsZeroAndTwelveAreRefused) {
  // Zero is a multiple of 8 and is refused all the same, with the same message as 12.
  for (size_t length : {size_t{0}, size_t{12}}) {
    CBlowfishCipher cipher("key");
    std::vector<uint8_t> buffer(length, 0x33);
    const Result<void> encrypted = cipher.EncryptEcb(buffer);
    EXPECT_FALSE(encrypted);
    EXPECT_FALSE(cipher.Succeeded());
    const Result<void> decrypted = cipher.DecryptEcb(buffer);
    EXPECT_FALSE(decrypted);
    // A refused request must not touch the data. With 12 bytes this also rules out that the first
    // full group was encrypted before the length was checked.
    EXPECT_EQ(buffer, std::vector<uint8_t>(length, 0x33));
    const std::string message = "Incorrect file buffer length\nMust be a multiple number of 8";
    EXPECT_EQ(encrypted.message(), message);
    EXPECT_EQ(decrypted.message(), message);
  }
}

TEST(Blowfish, EmptyKeyLeavesTheCipherUnusable) {
  CBlowfishCipher cipher("");
  // The constructor takes the empty key without complaint; the caller learns of it here or from
  // the first request.
  EXPECT_FALSE(cipher.IsUsable());
  std::vector<uint8_t> buffer(8, 0x11);
  // Eight bytes is a valid length, so the refusal can only come from the key.
  const Result<void> encrypted = cipher.EncryptEcb(buffer);
  EXPECT_EQ(encrypted.message(), "Incorrect key length");
  EXPECT_EQ(encrypted.kind(), ErrorKind::kKey);
  EXPECT_FALSE(cipher.Succeeded());
  EXPECT_EQ(buffer, std::vector<uint8_t>(8, 0x11));
}

}  // namespace
}  // namespace lorvessan
