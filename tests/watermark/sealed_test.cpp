// Sealed files in a real photo: round trips, wrong keys, damage, names, coexistence with the
// key-1 and key-2 slots, and the formats a sealed picture may be written in.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <tuple>
#include <span>
#include <vector>

#include "image/image.h"
#include "support/temp_dir.h"
#include "watermark/bitstring.h"
#include "watermark/lsb.h"
#include "watermark/sealed.h"

namespace lorvessan {
namespace {

using testing::DataFile;

// Tests use the cheapest Argon2id cost; the layout and the sealing are the same at any cost.
const SealLimits kFast = SealLimits::Cheapest();

// The helper uses EXPECT because ASSERT needs a function that returns void. Each row holds 70 * 3
// = 210 colour bytes and 2 bytes of padding, so sample x of a row lies at row * 212 + x in the
// buffer.
Image Rose() {
  Image rose;
  EXPECT_TRUE(rose.Load(DataFile("imageops/rose.bmp")));  // 70 x 46, rows padded to 212 bytes
  return rose;
}

// A repeatable pattern: 11, 48, 85 and so on, modulo 256. Since 37 is odd, no value returns within
// 256 bytes, so shifted or swapped bytes show up, and a test can call this again instead of
// keeping the input.
std::vector<uint8_t> Bytes(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 37 + 11);
  return v;
}

// Recounts the carriers independently of the library. The slot rule works on the offset in the
// whole buffer, padding included, so the pattern of 21 shifts from one row to the next.
TEST(SealedCapacity, CountsColourSamplesOutsideTheKeySlotsLessTheSeal) {
  Image rose = Rose();
  uint64_t usable = 0;
  for (uint64_t row = 0; row < 46; ++row)
    for (uint64_t x = 0; x < 210; ++x) {
      const uint64_t p = row * 212 + x;
      const uint8_t v = rose.GetBits()[p];
      // Adds one when all four conditions hold. Samples of 0 and 255 are left out of the count,
      // and embedding must not create new ones, or the reader would see a different set of
      // carriers.
      usable += p % 21 != 0 && p % 21 != 12 && v != 0 && v != 255;
    }
  EXPECT_EQ(SealedUsableSamples(rose), usable);
  // Each sample is counted as one bit, so eight make a byte and the remainder is dropped before
  // the fixed overhead is taken off.
  EXPECT_EQ(SealedCapacity(rose), usable / 8 - kSealedOverheadBytes);
  Image grey;
  ASSERT_TRUE(grey.Create(64, 64, 8));
  // An 8-bit picture has no capacity at all, whatever its size.
  EXPECT_EQ(SealedCapacity(grey), 0u);
}

TEST(SealedPositions, WalksEveryCarrierOnceAndNoOther) {
  Image rose = Rose();
  SealedPositions walk(rose, "walk key");
  std::set<uint64_t> seen;
  uint64_t p = 0;
  // The loop runs until Next reports the end. No repeats, no forbidden offsets and the right total
  // together prove that the walk visits exactly the carriers.
  while (walk.Next(p)) {
    EXPECT_LT(p % 212, 210u) << "row padding";
    EXPECT_NE(p % 21, 0u);
    EXPECT_NE(p % 21, 12u);
    EXPECT_NE(rose.GetBits()[p], 0);
    EXPECT_NE(rose.GetBits()[p], 255);
    EXPECT_TRUE(seen.insert(p).second) << "twice: " << p;
  }
  EXPECT_EQ(seen.size(), SealedUsableSamples(rose));
}

TEST(SealedFile, RoundTripsEverySize) {
  const Image rose = Rose();
  const uint64_t capacity = SealedCapacity(rose);
  const std::string name = "notes.txt";
  for (uint64_t size : {uint64_t{0}, uint64_t{1}, uint64_t{100}, capacity - name.size()}) {
    Image marked = rose;
    const std::vector<uint8_t> file = Bytes(size);
    std::string error;
    ASSERT_TRUE(EmbedSealedFile(marked, "Secret Key", file, name, kFast, error)) << error;
    SealedReadResult read = ReadSealedFile(marked, "Secret Key", kFast);
    ASSERT_EQ(read.status, SealedReadStatus::kFound) << size;
    EXPECT_EQ(read.payload.bytes, file);
    EXPECT_EQ(read.payload.name, name);
  }
  Image marked = rose;
  std::string error;
  EXPECT_FALSE(EmbedSealedFile(marked, "k", Bytes(capacity - name.size() + 1), name, kFast, error));
  EXPECT_EQ(error, "File is too big for this image");
  EXPECT_EQ(marked.GetBufferSize(), rose.GetBufferSize());
  EXPECT_TRUE(
      std::equal(marked.GetBits(), marked.GetBits() + marked.GetBufferSize(), rose.GetBits()));
}

// The carriers of the header (one bit each), in walk order.
std::set<uint64_t> HeaderCarriers(const Image& image, const std::string& key) {
  // The walk depends on the key and on which samples are carriers. Embedding keeps that set
  // unchanged, so a walk over the unmarked picture gives the same header positions as one over the
  // marked picture.
  SealedPositions walk(image, key);
  std::set<uint64_t> header;
  uint64_t p = 0;
  while (header.size() < kSealedHeaderBytes * 8 && walk.Next(p)) header.insert(p);
  return header;
}

TEST(SealedFile, ChangesCarriersByOneAndSmallBodiesFarLess) {
  const Image rose = Rose();
  const std::set<uint64_t> header = HeaderCarriers(rose, "k");
  // 800 bytes nearly fill the picture: one bit per carrier, about half of them change.
  // 50 bytes (67 sealed, 536 bits) get the code of 6 bits per 63 carriers: 90 blocks, at most
  // one change each, where one bit per carrier would change about 268.
  const struct {
    size_t size;
    // The 800-byte case seals 800 + 1 + 16 = 817 bytes, or 6536 bits; half of them is 3268, inside
    // 2900 to 3700. For 50 bytes the upper limit is strict: 536 bits in groups of 6 need 90
    // blocks, with one change at most in each.
    int min_body_changes, max_body_changes;
  } cases[] = {{800, 2900, 3700}, {50, 40, 90}};
  for (const auto& c : cases) {
    Image marked = rose;
    std::string error;
    ASSERT_TRUE(EmbedSealedFile(marked, "k", Bytes(c.size), "a", kFast, error));
    int body_changes = 0;
    for (size_t p = 0; p < rose.GetBufferSize(); ++p) {
      const int d = int(marked.GetBits()[p]) - int(rose.GetBits()[p]);
      if (d == 0) continue;
      EXPECT_TRUE(d == 1 || d == -1) << p;
      EXPECT_NE(p % 21, 0u);
      EXPECT_NE(p % 21, 12u);
      // A carrier pushed to 0 or 255 would drop out of the reader's walk and shift every bit after
      // it.
      EXPECT_NE(marked.GetBits()[p], 0);
      EXPECT_NE(marked.GetBits()[p], 255);
      // Header carriers hold one bit each at any file size, so their changes are left out; they
      // would hide the saving made in a small body.
      body_changes += !header.count(p);
    }
    EXPECT_GE(body_changes, c.min_body_changes) << c.size;
    EXPECT_LE(body_changes, c.max_body_changes) << c.size;
    EXPECT_EQ(ReadSealedFile(marked, "k", kFast).payload.bytes, Bytes(c.size));
  }
}

TEST(SealedFile, WrongKeyCaseChangeAndBlankPictureFindNothing) {
  Image marked = Rose();
  std::string error;
  ASSERT_TRUE(EmbedSealedFile(marked, "Secret Key", Bytes(50), "a.bin", kFast, error));
  // Keys are compared exactly: a change of case, a trailing space and an empty key each give the
  // same answer as an unrelated key.
  for (const char* key : {"secret key", "Secret Key ", "", "another"})
    EXPECT_STREQ(ReadSealedFile(marked, key, kFast).Message(), "No hidden file found with this key")
        << key;
  // A picture without a hidden file gives the same status as a wrong key, so a reader cannot tell
  // the two apart.
  EXPECT_EQ(ReadSealedFile(Rose(), "Secret Key", kFast).status, SealedReadStatus::kNotFound);
}

TEST(SealedFile, AKeyThatCannotBeDerivedIsNotTakenForAWrongKey) {
  Image marked = Rose();
  std::string error;
  ASSERT_TRUE(EmbedSealedFile(marked, "k", Bytes(10), "a", kFast, error));
  // More memory than Argon2id accepts: the derivation fails before anything is compared.
  SealedReadResult read = ReadSealedFile(marked, "k", SealLimits{1, SIZE_MAX});
  // Reporting "not found" here would tell a user with the right key that nothing is hidden, so a
  // failed derivation has its own status.
  EXPECT_EQ(read.status, SealedReadStatus::kFailed);
  EXPECT_STREQ(read.Message(), "Not enough memory to derive the key");
}

TEST(SealedFile, OneChangedSampleInTheBodyIsDamage) {
  const Image rose = Rose();
  Image marked = rose;
  std::string error;
  ASSERT_TRUE(EmbedSealedFile(marked, "k", Bytes(300), "a", kFast, error));
  // The first carrier after the header, and one far into the body.
  SealedPositions walk(marked, "k");
  std::vector<uint64_t> positions;
  uint64_t p = 0;
  // Collects header, one name byte, 300 content bytes and tag at one bit per carrier. A code that
  // spreads bits over more carriers only makes the body longer, so the last position collected
  // still lies inside it.
  for (size_t i = 0; i < (kSealedHeaderBytes + 1 + 300 + kSealTagBytes) * 8 && walk.Next(p); ++i)
    positions.push_back(p);
  for (uint64_t target : {positions[kSealedHeaderBytes * 8], positions.back()}) {
    Image damaged = marked;
    // Flips the lowest bit, for example 200 to 201. The header is untouched, so the key is still
    // recognised and the result is damage, not "not found".
    damaged.GetBits()[target] ^= 1;
    SealedReadResult read = ReadSealedFile(damaged, "k", kFast);
    EXPECT_STREQ(read.Message(), "The hidden file is damaged");
    // No partial contents are handed out when the seal does not verify.
    EXPECT_TRUE(read.payload.bytes.empty());
  }
}

TEST(SealedFile, NamesKeepOnlyASafeBaseName) {
  const struct {
    const char* given;
    const char* stored;
  } cases[] = {
      {"/etc/passwd", "passwd"},
      {"..\\..\\windows\\evil.dll", "evil.dll"},
      {"../../.bashrc", "bashrc"},
      {"a\nb\tc\x7f.txt", "abc.txt"},
      {"dir/", "hidden-file"},
      {"...", "hidden-file"},
      {"report 2024.pdf", "report 2024.pdf"},
  };
  // Both kinds of slash end a directory part, then leading dots and control characters go. "dir/"
  // and "..." leave nothing, so they get the fallback name, while a space inside a name stays.
  for (const auto& c : cases) EXPECT_EQ(SanitiseSealedName(c.given), c.stored) << c.given;

  Image marked = Rose();
  std::string error;
  // The name is cleaned on its way through embedding and reading as well: the base name ".plan"
  // loses its dot.
  ASSERT_TRUE(EmbedSealedFile(marked, "k", Bytes(10), "../secret/../.plan", kFast, error));
  EXPECT_EQ(ReadSealedFile(marked, "k", kFast).payload.name, "plan");
}

TEST(SealedFile, WritingNeverReplacesAFileUnlessForced) {
  testing::TempDir dir;
  SealedPayload payload{"found.bin", {1, 2, 3}};
  testing::WriteFileBytes(dir.File("found.bin"), "old");
  std::string written, error;
  EXPECT_FALSE(WriteSealedFile(dir.path().string(), payload, false, written, error));
  EXPECT_NE(error.find("already exists"), std::string::npos) << error;
  EXPECT_EQ(testing::ReadFileBytes(dir.File("found.bin")), "old");
  // With force set, the same call that was just refused replaces the old contents.
  ASSERT_TRUE(WriteSealedFile(dir.path().string(), payload, true, written, error)) << error;
  EXPECT_EQ(testing::ReadFileBytes(written), std::string("\1\2\3", 3));
  // A payload may carry a name that never passed through the embedder, so the writer has to clean
  // it itself. The result must land inside the chosen directory, not in its parent.
  payload.name = "../escape.bin";
  ASSERT_TRUE(WriteSealedFile(dir.path().string(), payload, false, written, error)) << error;
  EXPECT_EQ(written, dir.File("escape.bin"));
}

TEST(SealedFile, CoexistsWithKey1AndKey2Marks) {
  Image picture = Rose();
  // The span points into the picture's own buffer, so both LSB marks are written in place. It
  // stays valid only while nothing reallocates that buffer, including the sealed embedding between
  // the two marks.
  std::span<uint8_t> buffer(picture.GetBits(), picture.GetBufferSize());
  const std::vector<uint8_t> one = Bytes(16), two = Bytes(24);
  const std::vector<uint8_t> file = Bytes(500);
  std::string error;
  // Key 1 before, key 2 after the sealed file: neither disturbs the other two.
  ASSERT_TRUE(EmbedLsbBits(buffer, PayloadToBits(one), one.size() * 8, kLsbKey1Offset));
  ASSERT_TRUE(EmbedSealedFile(picture, "k", file, "f", kFast, error));
  ASSERT_TRUE(EmbedLsbBits(buffer, PayloadToBits(two), two.size() * 8, kLsbKey2Offset));
  std::vector<uint8_t> read1 = PackBits(ExtractLsbBits(buffer, kLsbKey1Offset));
  std::vector<uint8_t> read2 = PackBits(ExtractLsbBits(buffer, kLsbKey2Offset));
  // The extraction is not told how long a payload is, so only the leading 16 and 24 bytes are
  // compared.
  EXPECT_TRUE(std::equal(one.begin(), one.end(), read1.begin()));
  EXPECT_TRUE(std::equal(two.begin(), two.end(), read2.begin()));
  EXPECT_EQ(ReadSealedFile(picture, "k", kFast).payload.bytes, file);
}

TEST(SealedFile, SurvivesEveryFormatItMaySaveAndRefusesTheLossyOnes) {
  testing::TempDir dir;
  Image marked = Rose();
  std::string error;
  ASSERT_TRUE(EmbedSealedFile(marked, "k", Bytes(200), "f", kFast, error));
  marked.SetJpegQuality(100);  // JPEG-2000 is lossless only at 100
  for (int format : {kFormatBmp, kFormatPng, kFormatTif, kFormatTga, kFormatPcx, kFormatPnm,
                     kFormatRas, kFormatJp2}) {
    EXPECT_FALSE(SealedSaveRefusal(format).has_value()) << format;
    const std::string path = dir.File("out" + std::to_string(format));
    ASSERT_TRUE(marked.Save(path, format)) << marked.GetLastError();
    Image back;
    ASSERT_TRUE(back.Load(path)) << format;
    EXPECT_EQ(ReadSealedFile(back, "k", kFast).status, SealedReadStatus::kFound) << format;
  }
  for (auto [format, reduce, quality] :
       {std::tuple{kFormatJpg, false, 100}, std::tuple{kFormatGif, false, 100},
        std::tuple{kFormatPng, true, 100}, std::tuple{kFormatJp2, false, 75},
        std::tuple{kFormatWbmp, false, 100}}) {
    std::optional<std::string> why = SealedSaveRefusal(format, reduce, quality);
    ASSERT_TRUE(why.has_value()) << format;
    EXPECT_NE(why->find("hidden file would be lost"), std::string::npos);
  }
}

}  // namespace
}  // namespace lorvessan
