// Files sealed now: every sample by default or the key slots kept, grey pictures kept grey,
// palettes refused, a changed header sample outvoted, pictures of the first layout still read,
// and the faults a stranger's picture could cause when the file is written out.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "image/image.h"
#include "support/sealed_layout.h"
#include "support/temp_dir.h"
#include "watermark/lsb.h"
#include "watermark/sealed.h"

namespace lorvessan {
namespace {

namespace fs = std::filesystem;
using testing::DataFile;
using testing::ReadFileBytes;
using testing::TempDir;
using testing::WriteFileBytes;

const SealLimits kFast = SealLimits::Cheapest();

Image Rose() {
  Image rose;
  EXPECT_TRUE(rose.Load(DataFile("imageops/rose.bmp")));  // 70 x 46, rows padded to 212 bytes
  return rose;
}

// The rose's green samples as an 8-bit grey picture.
Image GreyRose() {
  const Image rose = Rose();
  Image grey;
  EXPECT_TRUE(grey.Create(rose.GetWidth(), rose.GetHeight(), 8));
  for (uint32_t y = 0; y < rose.GetHeight(); ++y)
    for (uint32_t x = 0; x < rose.GetWidth(); ++x) grey.GetBits(y)[x] = rose.GetBits(y)[3 * x + 1];
  return grey;
}

std::vector<uint8_t> Bytes(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 37 + 11);
  return v;
}

int KeySlotChanges(const Image& a, const Image& b) {
  int changes = 0;
  for (size_t p = 0; p < a.GetBufferSize(); ++p)
    changes += (p % 21 == 0 || p % 21 == 12) && a.GetBits()[p] != b.GetBits()[p];
  return changes;
}

TEST(SealedLayout, RoundTripsInColourAndGreyWithTheKeySlotsUsedOrKept) {
  const struct {
    const char* what;
    bool grey, keep_key_slots;
  } cases[] = {
      {"colour, every sample", false, false},
      {"colour, key slots kept", false, true},
      {"grey, every sample", true, false},
  };
  for (const auto& c : cases) {
    const Image cover = c.grey ? GreyRose() : Rose();
    const SealedOptions options{c.keep_key_slots};
    const uint64_t capacity = SealedCapacity(cover, options);
    ASSERT_GT(capacity, 20u) << c.what;
    for (uint64_t size : {uint64_t{0}, uint64_t{40}, capacity - 1}) {
      Image marked = cover;
      std::string error;
      ASSERT_TRUE(EmbedSealedFile(marked, "k", Bytes(size), "a", options, kFast, error))
          << c.what << ": " << error;
      EXPECT_EQ(marked.GetBpp(), cover.GetBpp()) << c.what;
      EXPECT_TRUE(marked.IsGrayScale() == cover.IsGrayScale()) << c.what;
      const SealedReadResult read = ReadSealedFile(marked, "k", kFast);
      ASSERT_EQ(read.status, SealedReadStatus::kFound) << c.what << " " << size;
      EXPECT_EQ(read.payload.bytes, Bytes(size));
      EXPECT_EQ(read.layout, 2);
      // A full body reaches the key slots unless they are kept.
      if (size == capacity - 1 && !c.grey)
        EXPECT_EQ(KeySlotChanges(cover, marked) == 0, c.keep_key_slots) << c.what;
    }
    Image marked = cover;
    std::string error;
    EXPECT_FALSE(EmbedSealedFile(marked, "k", Bytes(capacity), "a", options, kFast, error));
    EXPECT_EQ(error, "File is too big for this image");
  }
}

TEST(SealedLayout, ALargeBodyCutOverTheCoresReadsBack) {
  // 1.3 million samples: a body of more than a million carriers is walked in pieces.
  Image cover;
  ASSERT_TRUE(cover.Create(725, 600, 24));
  uint32_t state = 9;
  for (uint32_t y = 0; y < 600; ++y)
    for (uint32_t i = 0; i < 725 * 3; ++i) {
      state = state * 1103515245u + 12345u;
      cover.GetBits(y)[i] = uint8_t(i / 9 + y / 3 + (state >> 28));
    }
  const uint64_t capacity = SealedCapacity(cover, SealedOptions{});
  for (uint64_t size : {capacity / 2, capacity - 3}) {  // with the 3 bytes of the name
    Image marked = cover;
    std::string error;
    ASSERT_TRUE(EmbedSealedFile(marked, "k", Bytes(size), "big", SealedOptions{}, kFast, error))
        << size << " of " << capacity << ": " << error;
    const SealedReadResult read = ReadSealedFile(marked, "k", kFast);
    ASSERT_EQ(read.status, SealedReadStatus::kFound) << size;
    EXPECT_EQ(read.payload.bytes, Bytes(size));
  }
}

TEST(SealedLayout, EveryChangeIsOneStepAndNeverSaturates) {
  const Image rose = Rose();
  Image marked = rose;
  std::string error;
  ASSERT_TRUE(EmbedSealedFile(marked, "k", Bytes(900), "a", SealedOptions{}, kFast, error));
  for (size_t p = 0; p < rose.GetBufferSize(); ++p) {
    const int d = int(marked.GetBits()[p]) - int(rose.GetBits()[p]);
    ASSERT_TRUE(d >= -1 && d <= 1) << p;
    if (d != 0) {
      EXPECT_LT(p % 212, 210u) << "row padding";
      EXPECT_NE(marked.GetBits()[p], 0);
      EXPECT_NE(marked.GetBits()[p], 255);
    }
  }
}

TEST(SealedLayout, APalettePictureIsRefusedWithItsReason) {
  Image palette;
  ASSERT_TRUE(palette.Create(64, 64, 4));
  palette.SetPalette({MakeRgb(200, 10, 10), MakeRgb(10, 200, 10), MakeRgb(10, 10, 200)});
  std::string error;
  EXPECT_FALSE(EmbedSealedFile(palette, "k", Bytes(4), "a", SealedOptions{}, kFast, error));
  EXPECT_EQ(error, kMsgSealedPaletteColours);
  EXPECT_EQ(palette.GetBpp(), 4u);
  EXPECT_EQ(SealedCapacity(palette, SealedOptions{}), 0u);
}

TEST(SealedLayout, PicturesOfTheFirstLayoutStillRead) {
  Image marked = Rose();
  std::string error;
  ASSERT_TRUE(EmbedSealedFile(marked, "k", Bytes(300), "old.bin", kFast, error));
  const SealedReadResult read = ReadSealedFile(marked, "k", kFast);
  ASSERT_EQ(read.status, SealedReadStatus::kFound);
  EXPECT_EQ(read.layout, 1);
  EXPECT_EQ(read.payload.bytes, Bytes(300));
  EXPECT_EQ(read.payload.name, "old.bin");
}

TEST(SealedLayout, DamageIsToldApartFromAWrongKeyWhereTheLayoutAllows) {
  const Image rose = Rose();
  Image marked = rose;
  std::string error;
  ASSERT_TRUE(EmbedSealedFile(marked, "k", Bytes(300), "a", SealedOptions{}, kFast, error));
  const std::vector<uint64_t> header = testing::SealedHeaderPositions(marked, "k");
  ASSERT_EQ(header.size(), kSealedHeaderCarriers);
  uint64_t body = 0;
  ASSERT_TRUE(testing::FirstSealedBodyCarrier(marked, "k", body));
  const struct {
    const char* what;
    std::vector<uint64_t> flipped;
    const char* key;
    SealedReadStatus expected;
  } cases[] = {
      {"untouched", {}, "k", SealedReadStatus::kFound},
      {"one header sample", {header[5]}, "k", SealedReadStatus::kFound},
      {"the last header sample", {header.back()}, "k", SealedReadStatus::kFound},
      {"one body sample", {body}, "k", SealedReadStatus::kDamaged},
      {"a header sample and a body sample", {header[0], body}, "k", SealedReadStatus::kDamaged},
      // Two copies of the same header bit outvote the third: the key no longer opens it.
      {"two copies of one header bit",
       {header[3], header[3 + 8 * kSealedHeaderBytes]},
       "k",
       SealedReadStatus::kNotFound},
      {"wrong key", {}, "K", SealedReadStatus::kNotFound},
  };
  for (const auto& c : cases) {
    Image damaged = marked;
    for (uint64_t p : c.flipped) damaged.GetBits()[p] ^= 1;
    const SealedReadResult read = ReadSealedFile(damaged, c.key, kFast);
    EXPECT_EQ(read.status, c.expected) << c.what;
  }
}

TEST(SealedLayout, SaysWhenASealUnderTheSameKeyIsReplaced) {
  for (bool first_layout : {false, true}) {
    Image sealed = Rose();
    std::string error;
    if (first_layout)
      ASSERT_TRUE(EmbedSealedFile(sealed, "k", Bytes(50), "a", kFast, error));
    else
      ASSERT_TRUE(EmbedSealedFile(sealed, "k", Bytes(50), "a", SealedOptions{}, kFast, error));
    for (const char* key : {"other", "k"}) {
      Image picture = sealed;
      bool replaced = false;
      ASSERT_TRUE(
          EmbedSealedFile(picture, key, Bytes(20), "c", SealedOptions{}, kFast, error, &replaced));
      EXPECT_EQ(replaced, std::string(key) == "k") << first_layout << key;
      EXPECT_EQ(ReadSealedFile(picture, key, kFast).payload.name, "c");
    }
  }
}

TEST(SealedNames, LoseEveryCharacterThatHidesOrReordersText) {
  const struct {
    const char* given;
    const char* stored;
  } cases[] = {
      {"\xE2\x80\xAEtxt.exe", "txt.exe"},  // U+202E right-to-left override
      {"a\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD.b", "a.b"},    // U+202A-202D
      {"\xE2\x81\xA6x\xE2\x81\xA7y\xE2\x81\xA8z\xE2\x81\xA9", "xyz"},    // isolates U+2066-2069
      {"l\xE2\x80\x8Er\xE2\x80\x8F.txt", "lr.txt"},                      // U+200E, U+200F marks
      {"c1\xC2\x85\xC2\x9B.txt", "c1.txt"},                              // C1 controls NEL and CSI
      {"bad\xFF\xFE.txt", "bad__.txt"},                                  // not UTF-8
      {"over\xC0\xAF.txt", "over__.txt"},                                // overlong '/'
      {"half\xE2\x80", "half__"},                                        // cut character
      {"caf\xC3\xA9 \xE6\x97\xA5.txt", "caf\xC3\xA9 \xE6\x97\xA5.txt"},  // kept as it is
  };
  for (const auto& c : cases) EXPECT_EQ(SanitiseSealedName(c.given), c.stored) << c.given;
}

// Writes of a found file into a folder a stranger's picture names the file in.
class SealedWrite : public ::testing::Test {
 protected:
  std::string Dir() const { return dir_.File("out"); }
  void SetUp() override {
    fs::create_directory(dir_.File("out"));
    WriteFileBytes(dir_.File("outside"), "keep me");
  }
  bool Write(const std::string& name, bool force, std::string& error) {
    std::string written;
    return WriteSealedFile(Dir(), SealedPayload{name, {'n', 'e', 'w'}}, force, written, error);
  }
  TempDir dir_;
};

TEST_F(SealedWrite, NeverWritesThroughALinkAndNothingOutsideTheFolder) {
  const struct {
    const char* what;
    const char* link_to;  // nullptr: no link under the name
    bool force, written;
  } cases[] = {
      {"link outside, forced", "../outside", true, true},
      {"link outside", "../outside", false, false},
      {"dangling link, forced", "../nowhere", true, true},
      {"dangling link", "../nowhere", false, false},
      {"link inside, forced", "other", true, true},
      {"no link", nullptr, false, true},
  };
  for (const auto& c : cases) {
    fs::remove_all(Dir());
    fs::create_directory(Dir());
    WriteFileBytes(Dir() + "/other", "inside");
    if (c.link_to) fs::create_symlink(c.link_to, Dir() + "/found.bin");
    std::string error;
    EXPECT_EQ(Write("found.bin", c.force, error), c.written) << c.what << ": " << error;
    EXPECT_EQ(ReadFileBytes(dir_.File("outside")), "keep me") << c.what;
    EXPECT_FALSE(fs::exists(dir_.File("nowhere"))) << c.what;
    EXPECT_EQ(ReadFileBytes(Dir() + "/other"), "inside") << c.what;
    if (c.written) {
      EXPECT_FALSE(fs::is_symlink(Dir() + "/found.bin")) << c.what;
      EXPECT_EQ(ReadFileBytes(Dir() + "/found.bin"), "new") << c.what;
      struct stat st {};
      ASSERT_EQ(::lstat((Dir() + "/found.bin").c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0600u) << c.what;
    } else {
      EXPECT_NE(error.find("already exists"), std::string::npos) << c.what << ": " << error;
      EXPECT_TRUE(fs::is_symlink(Dir() + "/found.bin")) << c.what;
    }
  }
}

TEST_F(SealedWrite, IsOwnerOnlyWhateverTheUmask) {
  const mode_t old = ::umask(0);
  std::string error;
  ASSERT_TRUE(Write("open.bin", false, error)) << error;
  WriteFileBytes(Dir() + "/there.bin", "old");
  ::chmod((Dir() + "/there.bin").c_str(), 0644);
  ASSERT_TRUE(Write("there.bin", true, error)) << error;
  ::umask(old);
  for (const char* name : {"open.bin", "there.bin"}) {
    struct stat st {};
    ASSERT_EQ(::stat((Dir() + "/" + name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u) << name;
  }
}

TEST_F(SealedWrite, AProcessKilledWhileWritingLeavesNothingUnderTheName) {
  // The file-size limit kills the child with SIGXFSZ in the middle of its write.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    struct rlimit limit {
      4096, 4096
    };
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::string written, error;
    WriteSealedFile(Dir(), SealedPayload{"big.bin", std::vector<uint8_t>(1 << 20, 7)}, false,
                    written, error);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
  EXPECT_FALSE(fs::exists(Dir() + "/big.bin"));
  // The retry is not refused by anything the killed write left.
  std::string error;
  EXPECT_TRUE(Write("big.bin", false, error)) << error;
}

}  // namespace
}  // namespace lorvessan
