// The "Robustness Report" window: the table in the heat map's colours, the picture, Save HTML.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

#include "app/qt_host.h"
#include "imageops/robustness_dialog.h"
#include "support/temp_dir.h"

namespace lorvessan {
namespace {

// Measures a sample photo against three attacks and shows the report in its dialog on real
// widgets. RunRobustness has to fill dialog.m_report before RunModal, since the saved page is
// checked against that same report. Both callbacks must also be set first: the modal driver runs
// while the dialog is up, and its click on Save HTML asks the save chooser for a path.
TEST(RobustnessDialog, ShowsTheTableAndHeatMapAndSavesTheHtml) {
  QtHost host;
  testing::TempDir dir;
  robustness dialog;
  dialog.m_title = "grainy_rose.jpg";
  Image photo;
  ASSERT_TRUE(photo.Load(testing::DataFile("robustness/grainy_rose.jpg")));
  RobustnessOptions options;
  options.attacks = {"none", "jpeg25", "thumbnail"};
  std::string error;
  ASSERT_TRUE(RunRobustness(photo, options, dialog.m_report, error));
  // Comparing the whole list at the end also shows that the chooser was asked exactly once.
  std::vector<std::string> filters;
  host.SetSaveChooserForTesting([&](const FileDialogOptions& o) -> std::optional<std::string> {
    filters.push_back(o.filter);
    return dir.File("report.html");
  });
  host.SetModalDriverForTesting([&](DialogWidget& w) {
    EXPECT_EQ(w.windowTitle(), "Robustness Report");
    auto* table = w.findChild<QTableWidget*>("table");
    EXPECT_NE(table, nullptr);
    // EXPECT_NE does not leave the lambda, so the null case needs its own guard.
    if (table) {
      EXPECT_EQ(table->rowCount(), 5);
      EXPECT_EQ(table->columnCount(), 4);
      EXPECT_EQ(table->verticalHeaderItem(2)->text(), "patchwork");
      EXPECT_EQ(table->item(2, 1)->text(), "40000 yes");
      EXPECT_EQ(table->item(3, 3)->text(), "size");
      EXPECT_EQ(table->item(0, 1)->background().color(), QColor(40, 160, 70));
      EXPECT_EQ(table->item(3, 3)->background().color(), QColor(150, 150, 150));
    }
    auto* heat = w.findChild<QLabel*>("heatmap");
    EXPECT_TRUE(heat && !heat->pixmap().isNull());
    auto* save = w.findChild<QPushButton*>(QString::number(robustness::kSaveHtmlControl));
    EXPECT_NE(save, nullptr);
    if (save) {
      EXPECT_EQ(save->text(), "Save HTML...");
      save->click();
    }
    // Cancel does not undo the save, which the click has already done.
    return kIdCancel;
  });
  host.RunModal(dialog);
  EXPECT_EQ(filters, std::vector<std::string>{kRobustnessHtmlFilter});
  EXPECT_EQ(testing::ReadFileBytes(dir.File("report.html")),
            RobustnessHtml(dialog.m_report, "grainy_rose.jpg"));
}

}  // namespace
}  // namespace lorvessan
