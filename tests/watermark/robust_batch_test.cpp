// The robust mark as a batch type: one dialog for the run, every target marked beside itself,
// a picture too small for the mark said in its row.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/scripted_host.h"
#include "support/temp_dir.h"
#include "watermark/mass.h"
#include "watermark/robust_dialogs.h"
#include "watermark/robust_mark.h"

namespace lorvessan {
namespace {

using testing::ScriptedHost;
using testing::TempDir;
namespace fs = std::filesystem;

TEST(RobustBatch, MarksEveryTargetAndSaysWhichIsTooSmall) {
  TempDir dir;
  Image photo;
  ASSERT_TRUE(photo.Load(testing::DataFile("robust/coffee.jpg")));
  const std::string big = dir.File("coffee.bmp");
  ASSERT_TRUE(photo.Save(big, kFormatBmp));
  Image small;
  ASSERT_TRUE(small.Create(300, 200, 24));
  const std::string tiny = dir.File("tiny.bmp");
  ASSERT_TRUE(small.Save(tiny, kFormatBmp));

  ScriptedHost host;
  host.OnDialog<robustembed>([](robustembed& d) {
        d.m_id = "00000000000004d2";
        d.m_key = d.m_rekey = "Batch Key";
        return kIdOk;
      })
      .ChooseFiles({big, tiny});
  mass dialog;
  dialog.OnTypeRobust();
  dialog.OnStart(host);
  ASSERT_EQ(dialog.m_rows.size(), 2u);
  EXPECT_EQ(dialog.m_rows[0].status, kMassStatusSuccess);
  EXPECT_EQ(dialog.m_rows[1].status, kMassStatusTooSmall);
  EXPECT_FALSE(fs::exists(tiny + ".bmp"));
  Image marked;
  ASSERT_TRUE(marked.Load(big + ".bmp"));
  const RobustReadResult r = ReadRobustMark(marked, "Batch Key");
  EXPECT_TRUE(r.found);
  EXPECT_EQ(r.id, 1234u);
}

}  // namespace
}  // namespace lorvessan
