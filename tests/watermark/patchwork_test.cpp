// Patchwork: the positions drawn, the pair change and sums, and the two document commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "document/ostreldoc.h"
#include "image/random.h"
#include "support/scripted_host.h"
#include "support/temp_dir.h"
#include "support/test_images.h"
#include "watermark/patchwork.h"
#include "watermark/seed.h"
#include "watermark/statistical.h"

namespace lorvessan {
namespace {

using testing::ScriptedHost;
using testing::TempDir;

// Seeds the shared generator just before the draw, so the list depends only on the seed and the
// bytes. A size of 0 stands for the whole buffer; a smaller one hides the tail from the selection.
// The check is not fatal, so a refused selection still returns a full-length list.
std::vector<int32_t> Select(const std::vector<uint8_t>& buffer, uint32_t seed_value,
                            uint64_t size = 0) {
  std::vector<int32_t> positions(kPatchworkPositionCount);
  SharedRandom().Srand(seed_value);
  EXPECT_TRUE(SelectPatchworkPositions(buffer.data(), size ? size : buffer.size(), positions));
  return positions;
}

// The selection as first described: every candidate compared with all accepted ones.
std::vector<int32_t> SelectByLinearScan(const std::vector<uint8_t>& buffer, uint32_t seed_value) {
  // A generator of its own leaves the shared one where it was.
  MsRandom rng;
  rng.Srand(seed_value);
  std::vector<int32_t> positions;
  // Ends only if at least kPatchworkPositionCount different eligible bytes can be drawn; with
  // fewer it would loop forever, so callers count them first.
  while (positions.size() < size_t(kPatchworkPositionCount)) {
    int p = rng.Rand();
    // Bytes must lie in 2..253 because a marked byte moves by 2: 253 can still become 255 and 2
    // can become 0 without wrapping.
    while (uint64_t(p) >= buffer.size() || buffer[size_t(p)] > 253 || buffer[size_t(p)] < 2)
      p = rng.Rand();
    if (std::find(positions.begin(), positions.end(), p) == positions.end()) positions.push_back(p);
  }
  return positions;
}

TEST(PatchworkSelection, FirstPositionsFollowTheGeneratorFormula) {
  // Seed 1: state = state * 214013 + 2531011, result (state >> 16) & 0x7FFF, worked by hand:
  // states 2745024, 3357800067, 415139642, 3884216597, ... give 41, 18467, 6334, 26500, ...
  std::vector<uint8_t> buffer(40000, 128);
  // The buffer is longer than the generator's 32768 values and uniformly eligible, so no draw is
  // skipped for its range or brightness and the list starts with the raw outputs.
  std::vector<int32_t> positions = Select(buffer, 1);
  const int32_t expected[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464};
  EXPECT_TRUE(std::equal(std::begin(expected), std::end(expected), positions.begin()));
}

TEST(PatchworkSelection, IneligibleAndOutOfRangeDrawsAreSkipped) {
  // Even at 26000 bytes with two spoiled, 25998 eligible bytes remain, enough to fill the list.
  std::vector<uint8_t> buffer(30000, 128);
  buffer[18467] = 0;   // too dark
  buffer[6334] = 254;  // too bright
  // 26500 and 29358 lie inside the buffer; with a buffer of 26000 bytes they do not.
  std::vector<int32_t> positions = Select(buffer, 1, 26000);
  // The ten draws of the previous test lose 18467 and 6334 to brightness and 26500, 29358 and
  // 26962 to the size; the other five keep their order.
  const int32_t expected[] = {41, 19169, 15724, 11478, 24464};
  EXPECT_TRUE(std::equal(std::begin(expected), std::end(expected), positions.begin()));
}

TEST(PatchworkSelection, SameListAsTheLinearScanWhenDuplicatesAbound) {
  // Exactly 20000 eligible bytes among the first 32768, so the last draws are mostly repeats.
  std::vector<uint8_t> buffer(70000, 100);
  // Spoils 12768 odd offsets from 7 to 25541, alternating 255 and 1, so both ends of the eligible
  // range are tested.
  for (size_t i = 0; i < 32768 - 20000; ++i) buffer[i * 2 + 7] = uint8_t(i % 2 ? 1 : 255);
  // Bytes from 32768 on also hold 100, yet the count stays at 20000: it covers just what the
  // generator can reach. An exact count means every eligible byte must end up in the list.
  ASSERT_EQ(CountPatchworkEligible(buffer.data(), buffer.size()), 20000);
  std::vector<int32_t> positions = Select(buffer, 987654);
  // The order matters as well as the members, since positions are used in pairs.
  EXPECT_EQ(positions, SelectByLinearScan(buffer, 987654));
  std::set<int32_t> distinct(positions.begin(), positions.end());
  EXPECT_EQ(distinct.size(), positions.size());
  EXPECT_LT(*distinct.rbegin(), 32768);
}

TEST(PatchworkSelection, RefusesWithoutDrawingWhenTooFewBytesAreEligible) {
  std::vector<uint8_t> buffer(32768 + 5000, 0);
  // One byte short of the 20000 needed. The 5000 eligible bytes past 32768 would bring the total
  // to 24999 and hide the shortage if they were counted.
  std::fill(buffer.begin(), buffer.begin() + 19999, uint8_t(50));
  std::fill(buffer.begin() + 32768, buffer.end(), uint8_t(50));  // out of the generator's reach
  std::vector<int32_t> positions(kPatchworkPositionCount);
  SharedRandom().Srand(5);
  EXPECT_FALSE(SelectPatchworkPositions(buffer.data(), buffer.size(), positions));
  // The state is still the seed, which proves the refusal came before the first draw.
  EXPECT_EQ(SharedRandom().State(), 5u);
  // 2 is the lowest eligible value, so this byte completes the 20000 exactly.
  buffer[20000] = 2;
  EXPECT_TRUE(SelectPatchworkPositions(buffer.data(), buffer.size(), positions));
}

TEST(PatchworkMark, RaisesThePairSumByFortyThousandWithoutWrapping) {
  // Every byte value 0..255 in turn, so the extremes sit among the candidates.
  std::vector<uint8_t> original(50000);
  // 7 shares no factor with 256, so each run of 256 bytes holds every value once. The first 32768
  // bytes make 128 such runs with 252 eligible values each: 32256 candidates.
  for (size_t i = 0; i < original.size(); ++i) original[i] = uint8_t(i * 7 % 256);
  std::vector<int32_t> positions = Select(original, 42);
  std::vector<uint8_t> marked = original;
  ApplyPatchwork(marked.data(), positions);
  // Each of the 20000 positions moves by 2 in the direction that raises the sum, which gives
  // 40000.
  EXPECT_EQ(
      SumPatchworkPairs(marked.data(), positions) - SumPatchworkPairs(original.data(), positions),
      40000);
  for (size_t i = 0; i < original.size(); ++i) {
    // These bytes can never be drawn: too near an end of the range, or beyond the largest random
    // number.
    if (original[i] <= 1 || original[i] >= 254 || i >= 32768) {
      EXPECT_EQ(marked[i], original[i]) << "byte " << i;
    } else {
      int change = int(marked[i]) - int(original[i]);
      // 0 is a byte that was not drawn. A position used twice could show a change of 4.
      EXPECT_TRUE(change == 0 || change == 2 || change == -2) << "byte " << i;
    }
  }
}

// The verdict depends on the difference alone, not on the sign of either sum: -4999 against -15000
// is a rise of 10001 and counts as marked, while exactly 10000 does not.
TEST(PatchworkMark, VerdictNeedsARiseAboveTenThousand) {
  const struct {
    int32_t current, original;
    const char* verdict;
  } cases[] = {
      {10000, 0, kPatchworkUnmarkedVerdict},      {10001, 0, kPatchworkMarkedVerdict},
      {-5000, -15000, kPatchworkUnmarkedVerdict}, {-4999, -15000, kPatchworkMarkedVerdict},
      {500, 500, kPatchworkUnmarkedVerdict},      {40500, 500, kPatchworkMarkedVerdict},
  };
  for (const auto& c : cases)
    EXPECT_STREQ(PatchworkVerdict(c.current, c.original), c.verdict)
        << c.current << " vs " << c.original;
}

// Documents on real bitmap files.
class PatchworkCommand : public ::testing::Test {
 protected:
  // A w x h image whose bytes are a fixed pseudo-random pattern in 20..230.
  static Image Pattern(uint32_t w, uint32_t h, uint32_t bpp) {
    return testing::NoiseImage(w, h, bpp, 99, 20, 211);
  }
  // Returns the path even when saving fails; the failure is recorded and the test goes on.
  std::string Save(const Image& image, const std::string& name) {
    std::string path = dir_.File(name);
    EXPECT_TRUE(image.Save(path, kFormatBmp)) << image.GetLastError();
    return path;
  }
  // Builds the scripted answer to the seed dialog: it enters the value and presses OK. The value
  // is captured by copy, so the answer can run after this function has returned.
  static std::function<int(seed&)> Seed(int32_t value) {
    return [value](seed& d) {
      d.m_seed = value;
      return kIdOk;
    };
  }

  TempDir dir_;
  ScriptedHost host_;
};

// Reading repeats the draw with the same seed. Pattern bytes of 20..230 moved by 2 stay within
// 18..232, so marking makes none ineligible and both images give the same positions.
TEST_F(PatchworkCommand, EmbedThenReadWithTheOriginalShowsTheMark) {
  std::string original = Save(Pattern(200, 150, 24), "photo.bmp");
  COstrelDoc doc(host_);
  doc.LoadImageFile(original);
  host_.OnDialog<seed>(Seed(2024));
  doc.OnPatchworkEmbed();
  EXPECT_EQ(host_.ProgressSteps(), kPatchworkPositionCount);
  // All changes lie in the first 32768 bytes of the buffer, its bottom rows.
  Image before;
  // Loaded again from the file, because the document's own image has been changed by now.
  before.Load(original);
  const uint8_t* now = doc.GetImage()->GetBits(0);
  size_t changed = 0;
  for (size_t i = 0; i < before.GetBufferSize(); ++i)
    if (now[i] != before.GetBits(0)[i]) {
      ++changed;
      EXPECT_LT(i, 32768u);
    }
  // Every position is distinct and really changes; with rows of 600 bytes they fall in the lowest
  // 55 rows.
  EXPECT_EQ(changed, 20000u);

  statistical shown;
  // Answers are queued in the order the command asks: seed, original file, result box. The fields
  // are copied out there for the checks after the command.
  host_.OnDialog<seed>(Seed(2024)).ChooseFile(original).OnDialog<statistical>([&](statistical& d) {
    shown.m_current_sum = d.m_current_sum;
    shown.m_original_sum = d.m_original_sum;
    shown.m_current_file = d.m_current_file;
    shown.m_original_file = d.m_original_file;
    shown.m_verdict = d.m_verdict;
    return kIdOk;
  });
  doc.OnPatchworkRead();
  EXPECT_EQ(shown.m_current_sum - shown.m_original_sum, 40000);
  EXPECT_EQ(shown.m_verdict, kPatchworkMarkedVerdict);
  EXPECT_EQ(shown.m_current_file, "photo.bmp");
  EXPECT_EQ(shown.m_original_file, "photo.bmp");
  // The request for the original reaches the user as the file dialog's initial name.
  EXPECT_EQ(host_.FileDialogs().back().initial_name, "Original image is required");
  EXPECT_TRUE(host_.MessageTexts().empty());
  EXPECT_TRUE(host_.ScriptDone());
}

// Another seed draws other positions in other pairs. Many marked bytes are still hit, but their
// rises and falls largely cancel, leaving the difference well under 10000. Fixed seeds make the
// outcome repeatable.
TEST_F(PatchworkCommand, ReadingWithAnotherSeedFindsNoMark) {
  std::string original = Save(Pattern(200, 150, 24), "photo.bmp");
  COstrelDoc doc(host_);
  doc.LoadImageFile(original);
  host_.OnDialog<seed>(Seed(1));
  doc.OnPatchworkEmbed();
  std::string verdict;
  host_.OnDialog<seed>(Seed(2)).ChooseFile(original).OnDialog<statistical>([&](statistical& d) {
    verdict = d.m_verdict;
    return kIdOk;
  });
  doc.OnPatchworkRead();
  EXPECT_EQ(verdict, kPatchworkUnmarkedVerdict);
}

// The same pixels read at the same positions must give the same sums, whatever their absolute
// value.
TEST_F(PatchworkCommand, UnmarkedImageAgainstItselfShowsEqualSums) {
  std::string original = Save(Pattern(200, 150, 24), "photo.bmp");
  COstrelDoc doc(host_);
  doc.LoadImageFile(original);
  statistical shown;
  host_.OnDialog<seed>(Seed(9)).ChooseFile(original).OnDialog<statistical>([&](statistical& d) {
    shown.m_current_sum = d.m_current_sum;
    shown.m_original_sum = d.m_original_sum;
    shown.m_verdict = d.m_verdict;
    return kIdOk;
  });
  doc.OnPatchworkRead();
  EXPECT_EQ(shown.m_current_sum, shown.m_original_sum);
  EXPECT_TRUE(host_.ScriptDone());
  EXPECT_EQ(shown.m_verdict, kPatchworkUnmarkedVerdict);
}

TEST_F(PatchworkCommand, ColourPalettesBecomeTrueColourAndGreyRampsStay) {
  Image indexed = Pattern(300, 200, 8);
  std::vector<RGBQuad> palette(256);
  // Red rises while green falls, so this is no grey ramp. Pattern indexes of 20..230 turn into
  // colour bytes that are all eligible.
  for (int i = 0; i < 256; ++i) palette[size_t(i)] = MakeRgb(uint8_t(i), uint8_t(255 - i), 90);
  indexed.SetPalette(palette);
  Image grey = Pattern(300, 200, 8);
  struct Case {
    const char* name;
    const Image* image;
    uint32_t bpp_after;
  } cases[] = {{"indexed.bmp", &indexed, 24}, {"grey.bmp", &grey, 8}};
  for (const Case& c : cases) {
    COstrelDoc doc(host_);
    doc.LoadImageFile(Save(*c.image, c.name));
    host_.OnDialog<seed>(Seed(77));
    doc.OnPatchworkEmbed();
    EXPECT_EQ(doc.GetImage()->GetBpp(), c.bpp_after) << c.name;
    // The document keeps its own copy of the row length, which has to follow the conversion: 300
    // bytes at 8 bits become 900 at 24.
    EXPECT_EQ(doc.m_effwidth, doc.GetImage()->GetEffWidth()) << c.name;
  }
}

TEST_F(PatchworkCommand, CancelledSeedChangesNothing) {
  COstrelDoc doc(host_);
  doc.LoadImageFile(Save(Pattern(200, 150, 24), "a.bmp"));
  doc.GetImage()->GetBits(0)[0] = 1;  // differs from the undo copy, which must stay as it is
  // The command must take its undo copy only after the seed is accepted. Taken earlier, it would
  // hold the 1 written above; pattern bytes are at least 20.
  host_.PressOnNextDialog(kIdCancel);
  doc.OnPatchworkEmbed();
  EXPECT_EQ(doc.GetImage()->GetBits(0)[0], 1);
  EXPECT_NE(doc.GetUndoImage()->GetBits(0)[0], 1);
}

TEST_F(PatchworkCommand, OriginalOfAnotherSizeOrDepthIsRefused) {
  COstrelDoc doc(host_);
  doc.LoadImageFile(Save(Pattern(200, 150, 24), "a.bmp"));
  std::string smaller = Save(Pattern(200, 149, 24), "b.bmp");
  std::string deeper = Save(Pattern(200, 150, 8), "c.bmp");  // same pixels, other stride
  // One row less, a third of the row length, and a file that cannot be loaded: all three end in
  // the same message.
  for (const std::string& other : {smaller, deeper, dir_.File("missing.bmp")}) {
    // No result box is scripted, since the refusal comes before it.
    host_.OnDialog<seed>(Seed(3)).ChooseFile(other);
    doc.OnPatchworkRead();
  }
  EXPECT_EQ(host_.MessageTexts(),
            std::vector<std::string>(3,
                                     "Not the original image.\nOriginal has different number "
                                     "of pixels."));
  EXPECT_TRUE(host_.ScriptDone());
}

TEST_F(PatchworkCommand, ImageWithoutEnoughUsableBytesIsRefusedUnchanged) {
  Image dark;
  dark.Create(200, 150, 8);                               // all zero
  // Converted to 24 bits, each pixel becomes the bytes 0, 255 and 1, so the shortage also holds
  // after the conversion.
  std::vector<RGBQuad> palette(256, MakeRgb(0, 255, 1));  // no byte in 2 .. 253
  dark.SetPalette(palette);
  COstrelDoc doc(host_);
  doc.LoadImageFile(Save(dark, "dark.bmp"));
  host_.OnDialog<seed>(Seed(3));
  doc.OnPatchworkEmbed();
  ASSERT_EQ(host_.MessageTexts().size(), 1u);
  EXPECT_EQ(host_.MessageTexts()[0], kPatchworkTooFewBytesMessage);
  EXPECT_EQ(doc.GetImage()->GetBpp(), 8u);  // the 24-bit conversion was taken back
  EXPECT_EQ(doc.m_effwidth, 200u);
}

}  // namespace
}  // namespace lorvessan
