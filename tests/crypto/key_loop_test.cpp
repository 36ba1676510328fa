// The key loops as a person meets them: each attempt fills the dialog and presses a button,
// and the messages between attempts are checked.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "crypto/blowfish.h"
#include "crypto/password.h"
#include "crypto/payload_cipher.h"
#include "crypto/xor_cipher.h"
#include "support/scripted_host.h"

namespace lorvessan {
namespace {

using testing::ScriptedHost;
using Messages = std::vector<std::string>;

// Plays whole key dialogs against the payload encryption and decryption, then tests the helpers
// beneath them: lower-casing, key comparison, XOR and XOR padding. A test queues its attempts on a
// ScriptedHost, calls the function under test, and compares the messages shown, the outcome and
// the resulting bytes with values worked out by the helpers here. A refused attempt leads to the
// next dialog, so the number of attempts in a case has to match the number of dialogs the loop
// opens.
constexpr const char* kBufferMessage =
    "Incorrect file buffer length\nMust be a multiple number of 8";

// What the user does in one showing of the dialog. Decryption has no second key field, so rekey
// stays empty there.
struct Attempt {
  std::string key;
  std::string rekey;
  CipherMethod method;
  int button = kIdOk;
};

void ScriptEncryption(ScriptedHost& host, const std::vector<Attempt>& attempts) {
  for (const Attempt& a : attempts) {
    // The handler keeps its own copy of the attempt, as it runs later, when the loop under test
    // opens the dialog.
    host.OnDialog<password>([a](password& d) {
      d.TypeKey(a.key);
      d.TypeReenteredKey(a.rekey);
      // With kNone neither line applies, which leaves the dialog without a chosen method.
      if (a.method == CipherMethod::kXor) d.OnXor();
      if (a.method == CipherMethod::kBlowfish) d.OnBlowfish();
      return a.button;
    });
  }
}

void ScriptDecryption(ScriptedHost& host, const std::vector<Attempt>& attempts) {
  for (const Attempt& a : attempts) {
    host.OnDialog<dpassword>([a](dpassword& d) {
      d.TypeKey(a.key);
      if (a.method == CipherMethod::kXor) d.OnXor();
      if (a.method == CipherMethod::kBlowfish) d.OnBlowfish();
      return a.button;
    });
  }
}

// Makes bytes that differ from their neighbours and can be built again at will. The values wrap at
// 256: 5, 42, 79 and so on, with index 7 giving 264 and so 8.
std::vector<uint8_t> Sample(size_t length) {
  std::vector<uint8_t> v(length);
  for (size_t i = 0; i < length; ++i) v[i] = uint8_t(i * 37 + 5);
  return v;
}

// A plain second version of the XOR step to compare with. Only full groups of eight are changed,
// so of 20 bytes the last 4 stay as they are. The key must have at least 8 characters.
std::vector<uint8_t> XorExpected(std::vector<uint8_t> v, const std::string& key) {
  for (size_t i = 0; i + 8 <= v.size(); i += 8)
    for (size_t j = 0; j < 8; ++j) v[i + j] ^= uint8_t(key[j]);
  return v;
}

// Uses the cipher class itself, so it shows that the loop passed on the right key and method, not
// that the algorithm is right. The length must be a multiple of 8 above zero, or the EXPECT fails.
std::vector<uint8_t> BlowfishExpected(std::vector<uint8_t> v, const std::string& key) {
  EXPECT_TRUE(CBlowfishCipher(key).EncryptEcb(v));
  return v;
}

constexpr auto kXor = CipherMethod::kXor;
constexpr auto kBlowfish = CipherMethod::kBlowfish;
constexpr auto kNone = CipherMethod::kNone;

// One run of the encryption loop: the attempts in order, the messages they must cause and the key
// and method that finally count. A case that ends without a key closes with a cancelled attempt,
// since the loop would otherwise ask again.
struct EncryptCase {
  const char* name;
  size_t length;
  std::vector<Attempt> attempts;
  Messages messages;
  bool done;
  std::string used_key;  // empty when cancelled
  CipherMethod used_method;
};

TEST(EncryptPayloadWithKey, KeyLoop) {
  const std::vector<EncryptCase> cases = {
      {"xor with two equal 8-character keys",
       24,
       {{"abcdefgh", "abcdefgh", kXor}},
       {},
       true,
       "abcdefgh",
       kXor},
      {"typed capitals arrive in lower case",
       16,
       {{"ABCDefgh", "abcdEFGH", kXor}},
       {},
       true,
       "abcdefgh",
       kXor},
      {"keys differ, then equal",
       8,
       {{"abcdefgh", "abcdefgx", kXor}, {"abcdefgh", "abcdefgh", kXor}},
       {"passwords aren't the same"},
       true,
       "abcdefgh",
       kXor},
      {"xor with 7 characters",
       8,
       {{"abcdefg", "abcdefg", kXor}, {"abcdefgh", "abcdefgh", kXor}},
       {"Key must be 8 characters. [64 bit encryption]"},
       true,
       "abcdefgh",
       kXor},
      {"xor with 9 characters",
       8,
       {{"abcdefghi", "abcdefghi", kXor}, {"", "", kNone, kIdCancel}},
       {"Key must be 8 characters. [64 bit encryption]"},
       false,
       "",
       kNone},
      {"blowfish takes 3 characters", 16, {{"key", "key", kBlowfish}}, {}, true, "key", kBlowfish},
      {"empty keys with xor",
       8,
       {{"", "", kXor}, {"", "", kNone, kIdCancel}},
       {"Key must be 8 characters. [64 bit encryption]"},
       false,
       "",
       kNone},
      {"empty keys with blowfish, then a key",
       8,
       {{"", "", kBlowfish}, {"k", "k", kBlowfish}},
       {"Incorrect key length"},
       true,
       "k",
       kBlowfish},
      {"no method chosen",
       8,
       {{"abcdefgh", "abcdefgh", kNone}, {"abcdefgh", "abcdefgh", kXor}},
       {"Please choose an ecnryption method"},
       true,
       "abcdefgh",
       kXor},
      {"cancel at once", 8, {{"abcdefgh", "abcdefgh", kXor, kIdCancel}}, {}, false, "", kNone},
      {"empty payload: blowfish refused, xor does nothing",
       0,
       {{"abcdefgh", "abcdefgh", kBlowfish}, {"abcdefgh", "abcdefgh", kXor}},
       {kBufferMessage},
       true,
       "abcdefgh",
       kXor},
  };
  for (const EncryptCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedHost host;
    ScriptEncryption(host, c.attempts);
    std::vector<uint8_t> buffer = Sample(c.length);
    EncryptOutcome outcome = EncryptPayloadWithKey(host, buffer);
    // Fails if the loop stopped before it had opened every scripted dialog.
    EXPECT_TRUE(host.ScriptDone());
    EXPECT_EQ(host.MessageTexts(), c.messages);
    EXPECT_EQ(outcome.done, c.done);
    EXPECT_EQ(outcome.key, c.used_key);
    // After a cancel neither line below applies, so the buffer must still hold the plain sample.
    std::vector<uint8_t> expected = Sample(c.length);
    if (c.done && c.used_method == kXor) expected = XorExpected(expected, c.used_key);
    if (c.done && c.used_method == kBlowfish) expected = BlowfishExpected(expected, c.used_key);
    EXPECT_EQ(buffer, expected);
  }
}

TEST(EncryptPayloadWithKey, TheDialogKeepsItsEntriesBetweenShowings) {
  ScriptedHost host;
  host.OnDialog<password>([](password& d) {
    d.TypeKey("abcdefgh");
    d.TypeReenteredKey("abcdefgh");
    return kIdOk;  // no method
  });
  // The second showing only chooses a method. It can succeed only if both key fields kept what was
  // typed the first time.
  host.OnDialog<password>([](password& d) {
    EXPECT_EQ(d.m_key, "abcdefgh");
    EXPECT_EQ(d.m_rekey, "abcdefgh");
    EXPECT_EQ(d.m_method, CipherMethod::kNone);
    d.OnBlowfish();
    return kIdOk;
  });
  std::vector<uint8_t> buffer = Sample(8);
  EXPECT_TRUE(EncryptPayloadWithKey(host, buffer).done);
  // Two equal entries: the dialog was shown twice under the same title.
  EXPECT_EQ(host.DialogsShown(), Messages(2, "Private key Watermarking (Symmetric)"));
}

TEST(LowerCaseKeyText, TurnsLettersOfTheSingleByteCharacterSetToLowerCase) {
  EXPECT_EQ(LowerCaseKeyText("AbC-XYZ 09"), "abc-xyz 09");
  // Windows-1252: À -> à, Ö -> ö, × stays, Š -> š, Ÿ -> ÿ.
  EXPECT_EQ(LowerCaseKeyText("\xC0\xD6\xD7\x8A\x9F"), "\xE0\xF6\xD7\x9A\xFF");
}

// Twenty bytes are two full groups and a tail of four.
TEST(XorPayload, AppliedTwiceRestoresThePayloadAndLeavesATailAlone) {
  std::vector<uint8_t> buffer = Sample(20);
  XorPayload(buffer, "abcdefgh");
  EXPECT_EQ(buffer, XorExpected(Sample(20), "abcdefgh"));
  EXPECT_TRUE(std::equal(buffer.begin() + 16, buffer.end(), Sample(20).begin() + 16));
  // XOR with the same key undoes itself, so one function serves both directions.
  XorPayload(buffer, "abcdefgh");
  EXPECT_EQ(buffer, Sample(20));
}

TEST(KeysDiffer, ComparesExactly) {
  EXPECT_FALSE(KeysDiffer("abc", "abc"));
  EXPECT_TRUE(KeysDiffer("abc", "abcd"));
  // Case counts here. Typed capitals are evened out earlier, before the keys are compared.
  EXPECT_TRUE(KeysDiffer("abc", "abC"));
  EXPECT_FALSE(KeysDiffer("", ""));
}

// Like EncryptCase, but the input is already encrypted and the result is given as bytes.
struct DecryptCase {
  const char* name;
  std::vector<uint8_t> input;
  std::vector<Attempt> attempts;
  Messages messages;
  bool done;
  std::optional<std::vector<uint8_t>> expected;  // nullopt: anything but the plain bytes
};

TEST(DecryptPayloadWithKey, KeyLoop) {
  const std::vector<uint8_t> plain = Sample(16);
  const std::vector<uint8_t> xored = XorExpected(plain, "abcdefgh");
  const std::vector<uint8_t> blown = BlowfishExpected(plain, "secret");
  // Nothing in the payload tells a right key from a wrong one, so a wrong key or method still ends
  // as done, without a message. Two rules differ from encryption: XOR accepts more than 8
  // characters and uses the first 8, and Blowfish on an empty buffer shows its message but does
  // not ask again.
  const std::vector<DecryptCase> cases = {
      {"xor with the right key", xored, {{"abcdefgh", "", kXor}}, {}, true, plain},
      {"xor uses only the first 8 characters", xored, {{"abcdefghxyz", "", kXor}}, {}, true, plain},
      {"xor with 7 characters is refused",
       xored,
       {{"abcdefg", "", kXor}, {"abcdefgh", "", kXor}},
       {"Key must be 8 characters. [64 bit encryption]"},
       true,
       plain},
      {"xor with a wrong key gives other bytes silently",
       xored,
       {{"abcdefgx", "", kXor}},
       {},
       true,
       std::nullopt},
      {"blowfish with the right key", blown, {{"secret", "", kBlowfish}}, {}, true, plain},
      {"blowfish with a wrong key gives other bytes silently",
       blown,
       {{"secreu", "", kBlowfish}},
       {},
       true,
       std::nullopt},
      {"the other method gives other bytes silently",
       xored,
       {{"abcdefgh", "", kBlowfish}},
       {},
       true,
       std::nullopt},
      {"blowfish with an empty key asks again",
       blown,
       {{"", "", kBlowfish}, {"secret", "", kBlowfish}},
       {"Incorrect key length"},
       true,
       plain},
      {"no method chosen",
       xored,
       {{"abcdefgh", "", kNone}, {"abcdefgh", "", kXor}},
       {"Please choose an ecnryption method"},
       true,
       plain},
      {"cancel", xored, {{"abcdefgh", "", kXor, kIdCancel}}, {}, false, xored},
      {"blowfish on an empty buffer goes on after its message",
       {},
       {{"secret", "", kBlowfish}},
       {kBufferMessage},
       true,
       std::vector<uint8_t>{}},
  };
  for (const DecryptCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedHost host;
    ScriptDecryption(host, c.attempts);
    std::vector<uint8_t> buffer = c.input;
    // The buffer is decrypted in place; after a cancel it must still hold the encrypted input.
    EXPECT_EQ(DecryptPayloadWithKey(host, buffer), c.done);
    EXPECT_TRUE(host.ScriptDone());
    EXPECT_EQ(host.MessageTexts(), c.messages);
    if (c.expected) {
      EXPECT_EQ(buffer, *c.expected);
    } else {
      // With a wrong key the exact bytes don't matter, only that the plain ones don't come out.
      EXPECT_NE(buffer, plain);
    }
  }
}

// XOR padding: the same key and data give the same bytes, another key or other data others; it
// is never the zeros that XOR would turn into the key, and a buffer without padding is untouched.
TEST(FillXorPadding, DependsOnKeyAndDataAlone) {
  // Grows the data to the full length, has the new end filled and returns that end alone: "hello"
  // at length 8 gives 3 padding bytes.
  auto pad = [](std::string data, size_t length, std::string_view key) {
    std::vector<uint8_t> buffer(data.begin(), data.end());
    buffer.resize(length);
    FillXorPadding(buffer, data.size(), key);
    return std::string(buffer.begin() + ptrdiff_t(data.size()), buffer.end());
  };
  const std::string base = pad("hello", 8, "lorvessa");
  EXPECT_EQ(base.size(), 3u);
  EXPECT_EQ(pad("hello", 8, "lorvessa"), base);
  EXPECT_NE(base, std::string(3, '\0'));
  EXPECT_NE(pad("hello", 8, "lorvessb"), base);
  // One changed letter in the data is enough to change the padding, even under the same key.
  EXPECT_NE(pad("hellp", 8, "lorvessa"), base);
  EXPECT_EQ(pad("12345678", 8, "lorvessa"), "");
  // The data already fills the buffer, so there is nothing to pad and no byte may change.
  std::vector<uint8_t> whole = {1, 2, 3, 4, 5, 6, 7, 8};
  FillXorPadding(whole, 8, "lorvessa");
  EXPECT_EQ(whole, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
}

}  // namespace
}  // namespace lorvessan
