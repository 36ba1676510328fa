// The "Catalogue" window as a real Qt widget: the records with their thumbnails, the search
// field that narrows them, Open that opens the source picture.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <cstdlib>

#include "app/qt_host.h"
#include "catalogue/catalogue.h"
#include "catalogue/catalogue_commands.h"
#include "catalogue/fingerprint.h"
#include "desktop_fixture.h"
#include "dialog_test_controls.h"
#include "support/temp_dir.h"
#include "support/test_images.h"

namespace lorvessan {
namespace {

using CatalogueWindowTest = DialogTest;

TEST_F(CatalogueWindowTest, ListsSearchesAndOpens) {
  testing::TempDir dir;
  const std::string db = dir.File("catalogue.sqlite3");
  std::string error;
  {
    // The handle lives in its own block, so the catalogue is closed again before the window opens
    // the same database file.
    std::unique_ptr<Catalogue> catalogue = Catalogue::Open(db, error);
    ASSERT_TRUE(catalogue) << error;
    for (const char* owner : {"Ann", "Bob"}) {
      CatalogueRecord r;
      ASSERT_TRUE(catalogue->DrawFreshId(r.id, error));
      r.created = CatalogueNow();
      r.owner = owner;
      r.source = dir.File(std::string(owner) + ".bmp");
      FingerprintPicture(testing::GreyImage(300, 200, 90), r);
      ASSERT_TRUE(catalogue->WriteDone(r, error)) << error;
    }
  }
  cataloguewnd window;
  window.m_location = db;
  // The location is set first, so this search works on the temporary database.
  window.OnSearch(host_);
  std::string opened;
  window.m_open = [&](const std::string& path) { opened = path; };
  // The records were written before this file existed, and Ann's source is never created. The
  // bytes are no bitmap, which does no harm as m_open is replaced by a lambda that just notes the
  // path.
  testing::WriteFileBytes(dir.File("Bob.bmp"), "stands in for the picture");
  host_.SetModalDriverForTesting([](DialogWidget& w) {
    EXPECT_EQ(w.windowTitle(), "Catalogue");
    auto* list = Control<QTreeWidget>(w, cataloguewnd::kIdcList);
    EXPECT_EQ(list->topLevelItemCount(), 2);
    EXPECT_FALSE(list->topLevelItem(0)->icon(0).isNull());
    EXPECT_EQ(list->topLevelItem(0)->text(2), "Ann");
    // Lower-case letters must find "Bob", so the match ignores case, and the list must narrow from
    // the typing alone, with no button pressed.
    QTest::keyClicks(Control<QLineEdit>(w, cataloguewnd::kIdcSearch), "bob");
    EXPECT_EQ(list->topLevelItemCount(), 1);
    EXPECT_EQ(list->topLevelItem(0)->text(2), "Bob");
    // The row is looked up again after the narrowing, as index 0 was Ann's before it.
    list->setCurrentItem(list->topLevelItem(0));
    QTest::mouseClick(Control<QPushButton>(w, cataloguewnd::kIdcOpen), Qt::LeftButton);
    return Press(w, kIdCancel);
  });
  host_.RunModal(window);
  EXPECT_EQ(opened, dir.File("Bob.bmp"));
}

}  // namespace
}  // namespace lorvessan
