// The target every image command works on, without a document behind it: the protocol of a
// simple command and the re-caching of sizes after a change of depth.
#include "ui/command_target.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/scripted_host.h"

namespace lorvessan::testing {
namespace {

// Records the order of the steps a command takes.
class RecordingTarget : public ImageCommandTarget {
 public:
  Host& host() override { return host_; }
  Image* GetImage() override { return has_image_ ? &image_ : nullptr; }
  const Image* GetImage() const override { return has_image_ ? &image_ : nullptr; }
  Image* GetUndoImage() override { return &undo_; }
  void SnapshotForUndo() override { steps.push_back("snapshot"); }
  void RefreshImageInfo() override { CacheSizes(); }
  void FinishImageCommand() override { steps.push_back("finish"); }

  void SetImage(uint32_t w, uint32_t h, uint16_t bpp) {
    image_.Create(w, h, bpp);
    has_image_ = true;
  }
  void DropImage() { has_image_ = false; }

  std::vector<std::string> steps;

 private:
  ScriptedHost host_;
  Image image_, undo_;
  bool has_image_ = false;
};

TEST(ImageCommandTarget, SimpleCommandSnapshotsWorksAndFinishesOnlyWithAnImage) {
  RecordingTarget target;
  auto work = [&target](Image&) { target.steps.push_back("work"); };
  target.RunImageCommand(work);
  EXPECT_TRUE(target.steps.empty());

  target.SetImage(4, 3, 24);
  target.RunImageCommand(work);
  EXPECT_EQ(target.steps, (std::vector<std::string>{"snapshot", "work", "finish"}));
}

TEST(ImageCommandTarget, CacheSizesFollowsTheImageAndZeroesWithoutOne) {
  RecordingTarget target;
  target.SetImage(5, 3, 8);
  target.CacheSizes();
  EXPECT_EQ(target.m_width, 5u);
  EXPECT_EQ(target.m_height, 3u);
  EXPECT_EQ(target.m_effwidth, 8u);  // 5 bytes padded to a multiple of 4

  target.GetImage()->IncreaseBpp(24);
  target.CacheSizes();
  EXPECT_EQ(target.m_width, 5u);
  EXPECT_EQ(target.m_effwidth, 16u);  // 15 bytes padded

  target.DropImage();
  target.CacheSizes();
  EXPECT_EQ(target.m_width, 0u);
  EXPECT_EQ(target.m_height, 0u);
  EXPECT_EQ(target.m_effwidth, 0u);
}

}  // namespace
}  // namespace lorvessan::testing
