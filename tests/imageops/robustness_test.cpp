// The robustness report on a small grainy photo: the known truths of the marks, parallel runs
// equal to one thread, and the heat map.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <vector>

#include "base/file_io.h"
#include "base/worker_pool.h"
#include "image/image.h"
#include "image/ops.h"
#include "image/random.h"
#include "imageops/robustness.h"
#include "imageops/robustness_dialog.h"
#include "support/doc_fixture.h"
#include "support/temp_dir.h"
#include "watermark/patchwork.h"
#include "watermark/robust_mark.h"

namespace lorvessan {
namespace {

Image Photo() {
  Image image;
  EXPECT_TRUE(image.Load(testing::DataFile("robustness/grainy_rose.jpg")));
  return image;
}

size_t IndexOf(const std::vector<std::string>& names, const std::string& name) {
  return size_t(std::find(names.begin(), names.end(), name) - names.begin());
}

const RobustnessCell& Cell(const RobustnessReport& r, const std::string& mark,
                           const std::string& attack) {
  size_t m = 0;
  while (m < r.marks.size() && r.marks[m].name != mark) ++m;
  return r.At(m, IndexOf(r.attacks, attack));
}

const RobustnessReport& FullReport() {
  static const RobustnessReport report = [] {
    RobustnessReport r;
    std::string error;
    EXPECT_TRUE(RunRobustness(Photo(), {}, r, error)) << error;
    return r;
  }();
  return report;
}

TEST(Robustness, EveryMarkSurvivesNoAttack) {
  const RobustnessReport& r = FullReport();
  ASSERT_EQ(r.marks.size(), 5u);
  ASSERT_EQ(r.attacks.size(), 16u);
  for (const RobustnessMarkResult& mark : r.marks) {
    SCOPED_TRACE(mark.name);
    if (mark.name == "robust") continue;  // this photo is too small for it: see below
    ASSERT_TRUE(mark.embedded) << mark.error;
    const RobustnessCell& none = Cell(r, mark.name, "none");
    EXPECT_TRUE(none.readable);
    EXPECT_TRUE(CellSurvived(mark, none));
    EXPECT_EQ(none.bit_errors, 0u);
    EXPECT_DOUBLE_EQ(CellScore(mark, none), 1.0);
  }
  EXPECT_EQ(Cell(r, "patchwork", "none").rise, 40000);
  EXPECT_TRUE(Cell(r, "patchwork", "none").detected);
  EXPECT_EQ(r.marks[3].payload_bits, 256u);
  EXPECT_EQ(r.marks[3].bits_placed, 256u);
  // The blind mark's row says why it is empty.
  EXPECT_EQ(r.marks[4].name, "robust");
  EXPECT_FALSE(r.marks[4].embedded);
  EXPECT_EQ(r.marks[4].error, kRobustTooSmallMessage);
  EXPECT_EQ(CellText(r.marks[4], Cell(r, "robust", "none")), "-");
}

TEST(Robustness, BlindMarkRowReadsCopiesAsTheyCome) {
  Image photo;
  ASSERT_TRUE(photo.Load(testing::DataFile("robust/coffee.jpg")));
  RobustnessOptions options;
  options.marks = {"robust"};
  options.attacks = {"none", "jpeg50", "mirror", "crop10", "scale0.5"};
  RobustnessReport r;
  std::string error;
  ASSERT_TRUE(RunRobustness(photo, options, r, error)) << error;
  const RobustnessMarkResult& mark = r.marks[0];
  ASSERT_TRUE(mark.embedded) << mark.error;
  EXPECT_EQ(mark.reading, MarkReading::kIdentifier);
  EXPECT_NEAR(*mark.psnr, 40.0, 0.1);
  for (const char* attack : {"none", "jpeg50", "mirror", "crop10"}) {
    SCOPED_TRACE(attack);
    const RobustnessCell& cell = Cell(r, "robust", attack);
    EXPECT_TRUE(cell.found);
    EXPECT_EQ(cell.bits, 64u);
    EXPECT_EQ(cell.bit_errors, 0u);
    EXPECT_GT(cell.score, kRobustScoreBar);
    EXPECT_TRUE(CellSurvived(mark, cell));
    // Blind: the cropped copy is read without its size given back.
    EXPECT_FALSE(cell.restored);
  }
  // Halved, this photo is under the smallest side a mark is made on, but a copy is still read.
  EXPECT_TRUE(Cell(r, "robust", "scale0.5").readable);
  EXPECT_FALSE(Cell(r, "robust", "scale0.5").restored);
  EXPECT_EQ(CellText(mark, Cell(r, "robust", "none")).rfind("found 0 (", 0), 0u);
}

TEST(Robustness, KnownTruthsOfTheAttacks) {
  const RobustnessReport& r = FullReport();
  // The LSB payload is gone after JPEG 75: a coin toss per bit.
  for (const char* lsb : {"lsb1", "lsb2"}) {
    EXPECT_NEAR(Cell(r, lsb, "jpeg75").ber, 0.5, 0.05) << lsb;
    EXPECT_EQ(Cell(r, lsb, "rotate90").bit_errors, 0u) << lsb;
  }
  // XOR keeps every bit position, so the negative turns every payload bit over.
  EXPECT_DOUBLE_EQ(Cell(r, "lsb1", "negative").ber, 1.0);
  EXPECT_TRUE(Cell(r, "patchwork", "noise4").detected);
  EXPECT_GT(Cell(r, "dct", "gamma1.25").bit_errors, Cell(r, "dct", "none").bit_errors);
  // The geometry changes leave another size, which the readers with an original refuse.
  for (const char* mark : {"patchwork", "dct"}) {
    EXPECT_FALSE(Cell(r, mark, "thumbnail").readable) << mark;
    EXPECT_FALSE(Cell(r, mark, "rotate1").readable) << mark;
    EXPECT_EQ(CellText(r.marks[IndexOf(RobustnessMarkNames(), mark)], Cell(r, mark, "rotate1")),
              "size");
  }
  EXPECT_FALSE(Cell(r, "lsb1", "thumbnail").psnr.has_value());
  EXPECT_LT(*Cell(r, "lsb1", "jpeg25").psnr, *Cell(r, "lsb1", "jpeg95").psnr);
}

TEST(Robustness, ParallelRunsEqualOneThreadByteForByte) {
  const Image photo = Photo();
  RobustnessOptions one;
  one.jobs = 1;
  RobustnessOptions many;
  many.jobs = 7;
  size_t steps = 0;
  many.on_cell = [&steps] { ++steps; };
  RobustnessReport a, b;
  std::string error;
  ASSERT_TRUE(RunRobustness(photo, one, a, error));
  ASSERT_TRUE(RunRobustness(photo, many, b, error));
  EXPECT_EQ(steps, a.cells.size());
  ASSERT_EQ(a.cells.size(), b.cells.size());
  for (size_t i = 0; i < a.cells.size(); ++i) {
    EXPECT_EQ(a.cells[i].bit_errors, b.cells[i].bit_errors) << i;
    EXPECT_EQ(a.cells[i].rise, b.cells[i].rise) << i;
    EXPECT_EQ(a.cells[i].psnr, b.cells[i].psnr) << i;
  }
  EXPECT_EQ(RobustnessTable(a), RobustnessTable(b));
  EXPECT_EQ(RobustnessHtml(a, "grainy_rose.jpg"), RobustnessHtml(b, "grainy_rose.jpg"));
  // The shared generator is left alone: a one-core run draws nothing from it either.
  EXPECT_EQ(RobustnessTable(a), RobustnessTable(FullReport()));
}

TEST(Robustness, WebSetRestoresTheSizeForMarksReadAgainstTheOriginal) {
  RobustnessOptions web;
  web.attacks = {"web"};
  web.jobs = 1;
  RobustnessReport r;
  std::string error;
  ASSERT_TRUE(RunRobustness(Photo(), web, r, error)) << error;
  EXPECT_EQ(r.attacks, RobustnessWebAttackNames());
  // Scaled back, turned back: readable; a quarter turn undone gives the bits back exactly.
  for (const char* mark : {"patchwork", "dct"}) {
    EXPECT_TRUE(Cell(r, mark, "scale0.8").readable) << mark;
    EXPECT_TRUE(Cell(r, mark, "scale0.8").restored) << mark;
    EXPECT_TRUE(Cell(r, mark, "crop10").readable) << mark;
  }
  EXPECT_EQ(Cell(r, "lsb1", "turn90").bit_errors, 0u);
  EXPECT_FALSE(Cell(r, "lsb1", "mirror").restored);
  EXPECT_GT(Cell(r, "lsb1", "mirror").bit_errors, 0u);
  EXPECT_NE(RobustnessTable(r).find("scale0.5 scaled back to the original size"),
            std::string::npos);
  // The same figures on many threads.
  web.jobs = 7;
  RobustnessReport many;
  ASSERT_TRUE(RunRobustness(Photo(), web, many, error));
  EXPECT_EQ(RobustnessTable(many), RobustnessTable(r));

  // "all": the default attacks, then the rest of the web set, each once.
  RobustnessOptions all;
  all.attacks = {"all"};
  EXPECT_EQ(RobustnessCellCount(all),
            RobustnessMarkNames().size() * RobustnessAllAttackNames().size());
  EXPECT_EQ(RobustnessAllAttackNames().size(), 16u + 16u);
  EXPECT_TRUE(std::equal(RobustnessAttackNames().begin(), RobustnessAttackNames().end(),
                         RobustnessAllAttackNames().begin()));
}

TEST(Robustness, ChosenMarksAndAttacksInTheirOrder) {
  RobustnessOptions options;
  options.marks = {"dct", "lsb2"};
  options.attacks = {"jpeg50", "none"};
  EXPECT_EQ(RobustnessCellCount(options), 4u);
  RobustnessReport r;
  std::string error;
  ASSERT_TRUE(RunRobustness(Photo(), options, r, error));
  ASSERT_EQ(r.marks.size(), 2u);
  EXPECT_EQ(r.marks[0].name, "dct");
  EXPECT_EQ(r.attacks, (std::vector<std::string>{"jpeg50", "none"}));
  EXPECT_EQ(r.At(1, 1).bit_errors, 0u);

  struct BadCase {
    std::vector<std::string> marks, attacks;
    const char* error;
  };
  for (const BadCase& c : {BadCase{{"lsb3"}, {}, "unknown mark \"lsb3\""},
                           BadCase{{}, {"jpeg76"}, "unknown attack \"jpeg76\""}}) {
    RobustnessOptions bad;
    bad.marks = c.marks;
    bad.attacks = c.attacks;
    EXPECT_FALSE(RunRobustness(Photo(), bad, r, error));
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(RobustnessCellCount(bad), 0u);
  }
  EXPECT_FALSE(RunRobustness(Image{}, {}, r, error));
}

TEST(Robustness, AnImageTooSmallForEveryMarkIsReportedNotRefused) {
  Image tiny;
  ASSERT_TRUE(tiny.Create(16, 16, 24));
  RobustnessReport r;
  std::string error;
  ASSERT_TRUE(RunRobustness(tiny, {}, r, error));
  for (size_t m = 0; m < r.marks.size(); ++m) {
    EXPECT_FALSE(r.marks[m].embedded) << r.marks[m].name;
    EXPECT_FALSE(r.marks[m].error.empty());
    EXPECT_EQ(CellText(r.marks[m], r.At(m, 0)), "-");
  }
  EXPECT_NE(RobustnessTable(r).find("patchwork: not embedded: The image has too few usable bytes"),
            std::string::npos);
}

TEST(Robustness, HeatMapColoursIntactGoneAndUnreadable) {
  const RobustnessReport& r = FullReport();
  Image map = RobustnessHeatMap(r);
  ASSERT_TRUE(map.IsValid());
  EXPECT_EQ(map.GetWidth(), 16u * 26 + 2);
  EXPECT_EQ(map.GetHeight(), 5u * 26 + 2);
  // Centre of cell (mark m, attack a), library rows counted from the bottom.
  auto centre = [&](size_t m, size_t a) {
    return map.GetPixelColor(int32_t(2 + a * 26 + 12),
                             int32_t(map.GetHeight() - 1 - (2 + m * 26 + 12)), false);
  };
  const size_t none = IndexOf(r.attacks, "none"), jpeg25 = IndexOf(r.attacks, "jpeg25"),
               thumb = IndexOf(r.attacks, "thumbnail");
  EXPECT_EQ(centre(0, none), MakeRgb(40, 160, 70));
  EXPECT_EQ(centre(3, thumb), MakeRgb(150, 150, 150));
  const RGBQuad gone = centre(0, jpeg25);
  EXPECT_GT(gone.rgbRed, gone.rgbGreen);
}

TEST(Robustness, OwnGeneratorDrawsAsTheSharedOne) {
  // The report's cells each bring their own generator; the commands keep the shared one.
  Image a = Photo(), b = Photo();
  SharedRandom().Srand(77);
  ASSERT_TRUE(Noise(a, 40));
  MsRandom own;
  own.Srand(77);
  ASSERT_TRUE(Noise(b, 40, own));
  EXPECT_EQ(std::memcmp(a.GetBits(), b.GetBits(), a.GetBufferSize()), 0);
  EXPECT_EQ(own.State(), SharedRandom().State());

  std::vector<int32_t> shared(kPatchworkPositionCount), mine(kPatchworkPositionCount);
  const uint64_t size = uint64_t(a.GetEffWidth()) * a.GetHeight();
  SharedRandom().Srand(5);
  own.Srand(5);
  ASSERT_TRUE(SelectPatchworkPositions(a.GetBits(), size, shared));
  ASSERT_TRUE(SelectPatchworkPositions(own, a.GetBits(), size, mine));
  EXPECT_EQ(shared, mine);
}

using RobustnessSession = testing::DocumentSession;

TEST_F(RobustnessSession, MenuCommandStepsTheProgressAndSavesTheHtml) {
  Open(Photo(), "photo.bmp");
  const Image before = Current();
  const std::string saved = dir.File("report");
  host.OnDialog<robustness>([&](robustness& d) {
    EXPECT_EQ(d.m_title, "photo.bmp");
    EXPECT_EQ(d.m_report.cells.size(), 80u);
    host.ChooseFile(saved);
    d.OnSaveHtml(host);
    // A folder that does not exist: told, nothing written.
    host.ChooseFile(dir.File("missing/r.html"));
    d.OnSaveHtml(host);
    return kIdCancel;
  });
  doc->OnRobustnessReport();
  // One step per embedded mark and per cell: the bar ends when the work does.
  EXPECT_EQ(host.ProgressSteps(), 5 + 80);
  EXPECT_TRUE(testing::SamePixels(Current(), before));
  EXPECT_EQ(host.FileDialogs().at(0).filter, kRobustnessHtmlFilter);
  // The typed name without an extension gets ".html".
  const std::string html = testing::ReadFileBytes(saved + ".html");
  EXPECT_NE(html.find("<h1>Robustness report: photo.bmp</h1>"), std::string::npos);
  ASSERT_EQ(host.Messages().size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(dir.File("missing")));
}

}  // namespace
}  // namespace lorvessan

namespace lorvessan {
namespace {

// The report's cells, the passes within them and the transforms share the pool: its size
// changes no figure and no byte of the page.
TEST(Robustness, SamePageForEveryPoolSize) {
  Image photo;
  ASSERT_TRUE(photo.Load(testing::DataFile("robust/chelsea.jpg")));
  RobustnessOptions options;
  options.attacks = {"none", "jpeg30", "scale0.5", "tilt5", "median3"};
  std::string first;
  for (unsigned size : {1u, 3u, 8u}) {
    SetSharedPoolThreads(size);
    RobustnessReport r;
    std::string error;
    ASSERT_TRUE(RunRobustness(photo, options, r, error)) << error;
    const std::string page = RobustnessHtml(r, "chelsea.jpg");
    if (first.empty())
      first = page;
    else
      EXPECT_TRUE(page == first) << "pool of " << size;
  }
  SetSharedPoolThreads(0);
}

}  // namespace
}  // namespace lorvessan
