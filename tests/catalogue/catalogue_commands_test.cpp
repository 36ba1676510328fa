// The catalogue on the desktop as sessions through the scripted host: the embed dialog's record,
// the reading that shows it, and the "Catalogue" window that lists, searches and opens.
#include <gtest/gtest.h>

#include "catalogue/catalogue.h"
#include "catalogue/catalogue_commands.h"
#include "support/doc_fixture.h"
#include "support/temp_dir.h"
#include "watermark/robust_dialogs.h"

namespace lorvessan {
namespace {

using testing::DocumentSession;

class CatalogueSession : public DocumentSession {
 protected:
  void Embed(const std::string& owner, bool record) {
    host.OnDialog<robustembed>([=](robustembed& d) {
      // The command offers the record, with a drawn identifier by default.
      EXPECT_TRUE(d.m_offer_record);
      EXPECT_EQ(d.m_id, "auto");
      EXPECT_TRUE(d.m_record);
      d.m_key = d.m_rekey = "Desk Key";
      d.m_owner = owner;
      d.m_rights = "All rights reserved";
      d.m_record = record;
      if (!record) d.m_id = "0123456789abcdef";
      return kIdOk;
    });
    doc->OnRobustEmbed();
  }
  // What the result box showed.
  struct Shown {
    std::string m_identifier, m_owner, m_source, m_catalogue;
    bool m_catalogued = false;
  };
  Shown Read() {
    Shown shown;
    host.OnDialog<robustkey>([](robustkey& d) {
          d.m_key = "Desk Key";
          return kIdOk;
        })
        .OnDialog<robustresult>([&](robustresult& d) {
          shown.m_identifier = d.m_identifier;
          shown.m_catalogued = d.m_catalogued;
          shown.m_owner = d.m_owner;
          shown.m_source = d.m_source;
          shown.m_catalogue = d.m_catalogue;
          return kIdCancel;
        });
    doc->OnRobustRead();
    return shown;
  }
};

TEST_F(CatalogueSession, AnEmbedIsRecordedAndTheReadingShowsTheRecord) {
  Image photo;
  ASSERT_TRUE(photo.Load(testing::DataFile("robust/chelsea.jpg")));
  Open(photo, "chelsea.bmp");
  Embed("Ann", true);
  const Shown shown = Read();
  EXPECT_TRUE(shown.m_catalogued);
  EXPECT_EQ(shown.m_owner, "Ann");
  EXPECT_EQ(shown.m_source, dir.File("chelsea.bmp"));
  EXPECT_EQ(shown.m_catalogue.substr(0, 23), "The catalogued picture ");

  cataloguewnd window;
  std::string opened;
  window.m_open = [&](const std::string& path) { opened = path; };
  window.OnSearch(host);
  ASSERT_EQ(window.m_rows.size(), 1u);
  EXPECT_EQ(FormatRobustId(window.m_rows[0].id), shown.m_identifier);
  EXPECT_EQ(window.m_rows[0].thumbnail.size(),
            size_t(window.m_rows[0].thumbnail_width) * window.m_rows[0].thumbnail_height);
  EXPECT_EQ(window.m_message, "1 records");
  window.m_selected = 0;
  window.OnOpen(host);
  EXPECT_EQ(opened, dir.File("chelsea.bmp"));

  window.m_search = "nobody's";
  window.OnSearch(host);
  EXPECT_TRUE(window.m_rows.empty());
  window.m_search = "ann";  // any case
  window.OnSearch(host);
  EXPECT_EQ(window.m_rows.size(), 1u);
}

TEST_F(CatalogueSession, WithoutTheRecordNothingIsCatalogued) {
  Image photo;
  ASSERT_TRUE(photo.Load(testing::DataFile("robust/coffee.jpg")));
  Open(photo);
  Embed("Ann", false);
  const Shown shown = Read();
  EXPECT_EQ(shown.m_identifier, "0123456789abcdef");
  EXPECT_EQ(shown.m_catalogue, "Not in the catalogue");
  cataloguewnd window;
  window.OnSearch(host);
  EXPECT_TRUE(window.m_rows.empty());
}

TEST_F(CatalogueSession, ASourceThatIsGoneIsSaid) {
  cataloguewnd window;
  CatalogueRecord gone;
  gone.source = dir.File("gone.jpg");
  window.m_rows.push_back(gone);
  window.m_selected = 0;
  bool opened = false;
  window.m_open = [&](const std::string&) { opened = true; };
  window.OnOpen(host);
  EXPECT_FALSE(opened);
  EXPECT_EQ(host.MessageTexts(),
            std::vector<std::string>{"The source picture '" + gone.source + "' is not there."});
}

}  // namespace
}  // namespace lorvessan
