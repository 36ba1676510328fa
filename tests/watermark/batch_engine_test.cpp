#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <stdexcept>

#include "support/temp_dir.h"
#include "watermark/batch_engine.h"

namespace lorvessan {
namespace {

using testing::ReadFileBytes;
using testing::TempDir;

std::vector<std::string> MakeTargets(const TempDir& dir, int count) {
  std::vector<std::string> paths;
  for (int i = 0; i < count; ++i) {
    Image img;
    img.Create(uint32_t(16 + i % 5), 9, 24);
    img.GetBits(0)[0] = uint8_t(i);
    paths.push_back(dir.File("t" + std::to_string(i) + ".bmp"));
    img.Save(paths.back(), kFormatBmp);
  }
  testing::WriteFileBytes(dir.File("broken.bmp"), "BM nothing");
  paths.insert(paths.begin() + 3, dir.File("broken.bmp"));
  return paths;
}

struct RunLog {
  std::vector<size_t> marked, reported;
  std::vector<std::string> statuses;
  size_t most_images_held = 0;
  bool image_kept_until_report = false;

  /// What the engine reports of a file, kept in the order it comes.
  void Report(const BatchItem& item) {
    image_kept_until_report |= item.save && item.image.IsValid();
    reported.push_back(item.index);
    statuses.push_back(item.status + (item.save_ok ? "" : " " + item.save_error));
  }
};

// A mark that carries state from file to file, as the text and patchwork runs do.
RunLog RunWith(int jobs, const std::vector<std::string>& paths) {
  RunLog log;
  uint8_t carried = 1;
  BatchEngine engine(jobs);
  engine.Run(
      paths,
      [&](BatchItem& item) {
        log.marked.push_back(item.index);
        if (!item.image.IsValid()) {
          item.status = "Failed (Cannot load)";
          return;
        }
        carried = uint8_t(carried * 3 + item.image.GetBits(0)[0]);
        item.image.GetBits(0)[1] = carried;
        item.save = true;
        item.out_path = item.path + ".bmp";
        item.status = "Success";
      },
      [&](BatchItem& item) { log.Report(item); });
  log.most_images_held = engine.MostImagesHeld();
  return log;
}

TEST(BatchEngine, ParallelRunsEqualTheSequentialOne) {
  TempDir one, many;
  std::vector<std::string> a = MakeTargets(one, 40), b = MakeTargets(many, 40);
  RunLog seq = RunWith(1, a), par = RunWith(8, b);
  std::vector<size_t> in_order(a.size());
  for (size_t i = 0; i < in_order.size(); ++i) in_order[i] = i;
  EXPECT_EQ(par.marked, in_order);
  EXPECT_EQ(par.reported, in_order);
  EXPECT_EQ(par.statuses, seq.statuses);
  EXPECT_EQ(seq.statuses[3], "Failed (Cannot load)");
  for (size_t i = 0; i < a.size(); ++i) {
    if (i == 3) continue;
    EXPECT_EQ(ReadFileBytes(a[i] + ".bmp"), ReadFileBytes(b[i] + ".bmp")) << i;
  }
  // One decoded image per worker and the one being marked; a saved image is gone before its
  // row is reported.
  EXPECT_EQ(seq.most_images_held, 1u);
  EXPECT_LE(par.most_images_held, 9u);
  EXPECT_FALSE(par.image_kept_until_report);
}

// A mark that keeps nothing from file to file runs on the workers in any order; the files and
// the rows are those of the sequential run, and the rows still come in file order.
TEST(BatchEngine, MarksInAnyOrderGiveTheSequentialFilesAndRows) {
  auto run = [](int jobs, const std::vector<std::string>& paths, RunLog& log) {
    BatchEngine engine(jobs);
    engine.MarkInAnyOrder(true);
    std::mutex mutex;
    engine.Run(
        paths,
        [&](BatchItem& item) {
          {
            std::lock_guard lock(mutex);
            log.marked.push_back(item.index);
          }
          if (!item.image.IsValid()) {
            item.status = "Failed (Cannot load)";
            return;
          }
          item.image.GetBits(0)[1] = uint8_t(item.image.GetBits(0)[0] * 7 + 1);
          item.save = true;
          item.out_path = item.path + ".bmp";
          item.status = "Success";
        },
        [&](BatchItem& item) { log.Report(item); });
    log.most_images_held = engine.MostImagesHeld();
  };
  TempDir one, many;
  std::vector<std::string> a = MakeTargets(one, 40), b = MakeTargets(many, 40);
  RunLog seq, par;
  run(1, a, seq);
  run(8, b, par);
  std::vector<size_t> in_order(a.size());
  for (size_t i = 0; i < in_order.size(); ++i) in_order[i] = i;
  std::sort(par.marked.begin(), par.marked.end());
  EXPECT_EQ(par.marked, in_order);
  EXPECT_EQ(par.reported, in_order);
  EXPECT_EQ(par.statuses, seq.statuses);
  for (size_t i = 0; i < a.size(); ++i) {
    if (i == 3) continue;
    EXPECT_EQ(ReadFileBytes(a[i] + ".bmp"), ReadFileBytes(b[i] + ".bmp")) << i;
  }
  EXPECT_LE(par.most_images_held, 9u);
  EXPECT_FALSE(par.image_kept_until_report);
}

TEST(BatchEngine, ASaveFailureIsReportedAndTheRunGoesOn) {
  TempDir dir;
  std::vector<std::string> paths = MakeTargets(dir, 5);
  std::filesystem::create_directory(paths[1] + ".bmp");  // the output name is taken by a folder
  RunLog log = RunWith(4, paths);
  ASSERT_EQ(log.statuses.size(), paths.size());
  EXPECT_NE(log.statuses[1].find("Is a directory"), std::string::npos);
  EXPECT_EQ(log.statuses[2], "Success");
}

// A step that throws ends the run with its exception, on any number of workers, and leaves no
// worker running.
TEST(BatchEngine, AThrowingStepEndsTheRunWithItsException) {
  TempDir dir;
  std::vector<std::string> paths = MakeTargets(dir, 30);
  for (auto [jobs, any_order] : {std::pair{1, false}, {4, false}, {4, true}}) {
    std::vector<size_t> reported;
    BatchEngine engine(jobs);
    engine.MarkInAnyOrder(any_order);
    EXPECT_THROW(engine.Run(
                     paths,
                     [](BatchItem& item) {
                       if (item.index == 7) throw std::runtime_error("mark failed");
                       item.save = item.image.IsValid();
                       item.out_path = item.path + ".out.bmp";
                     },
                     [&](BatchItem& item) { reported.push_back(item.index); }),
                 std::runtime_error)
        << jobs << any_order;
    EXPECT_LE(reported.size(), 7u) << jobs << any_order;
  }
}

}  // namespace
}  // namespace lorvessan
