// The catalogue's records on both stores: written with their output, read back field for field,
// listed, imported, and refused once altered.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "catalogue/catalogue.h"
#include "catalogue/fingerprint.h"
#include "support/postgres_server.h"
#include "support/temp_dir.h"
#include "support/test_images.h"

namespace lorvessan {
namespace {

using testing::LocalPostgresServer;
using testing::TempDir;

// One server for every PostgreSQL case of the program, stopped when it ends.
LocalPostgresServer& Server() {
  static LocalPostgresServer server;
  return server;
}

CatalogueRecord SampleRecord(const std::string& owner, const std::string& created) {
  CatalogueRecord r;
  r.created = created;
  r.owner = owner;
  r.rights = "CC BY-NC 4.0";
  r.note = "quotes \" and, commas\nand a line break";
  r.source = "/photos/" + owner + ".jpg";
  r.key_fingerprint = KeyFingerprint("the key");
  r.version = "test";
  const Image picture = testing::PatternedImage(320, 240, [](uint32_t x, uint32_t y) {
    return RGBQuad{uint8_t(x), uint8_t(y), uint8_t(x ^ y), 0};
  });
  FingerprintPicture(picture, r);
  return r;
}

class CatalogueStores : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
    std::string location = dir.File("catalogue.sqlite3");
    if (std::string(GetParam()) == "postgresql") {
      if (!Server().ok()) GTEST_FAIL() << Server().why();
      location = Server().Address();
    }
    std::string error;
    catalogue = Catalogue::Open(location, error);
    ASSERT_TRUE(catalogue) << error;
  }
  // A record of its own for every case, since the server's catalogue is shared.
  CatalogueRecord Written(const std::string& owner, const std::string& created) {
    CatalogueRecord r = SampleRecord(owner, created);
    std::string error;
    EXPECT_TRUE(catalogue->DrawFreshId(r.id, error)) << error;
    const std::string bytes = "picture of " + owner;
    EXPECT_TRUE(catalogue->WriteWithRecord(
        r, dir.File(owner + ".png"),
        std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), error))
        << error;
    return r;
  }
  TempDir dir;
  std::unique_ptr<Catalogue> catalogue;
};

TEST_P(CatalogueStores, ARecordReadsBackFieldForField) {
  const CatalogueRecord written = Written("ann-" + std::string(GetParam()), CatalogueNow());
  CatalogueRecord read;
  bool found = false;
  std::string error;
  ASSERT_TRUE(catalogue->Lookup(written.id, read, found, error)) << error;
  ASSERT_TRUE(found);
  EXPECT_EQ(SignedBytes(read), SignedBytes(written));
  EXPECT_EQ(read.signature, written.signature);
  EXPECT_TRUE(VerifyRecord(read));
  EXPECT_EQ(read.output, dir.File("ann-" + std::string(GetParam()) + ".png"));
  EXPECT_EQ(read.output_sha256, FileSha256(read.output));
  EXPECT_EQ(read.thumbnail.size(), size_t(kThumbnailSide) * kThumbnailSide * 240 / 320);

  // The key that signed it is the owner's alone.
  struct stat st {};
  ASSERT_EQ(::stat(catalogue->KeyPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_P(CatalogueStores, APendingRecordWithoutItsOutputIsNoRecord) {
  CatalogueRecord r = SampleRecord("pending-" + std::string(GetParam()), CatalogueNow());
  std::string error;
  ASSERT_TRUE(catalogue->DrawFreshId(r.id, error));
  r.output = dir.File("never-written.png");
  r.output_sha256 = Sha256Hex(nullptr, 0);
  ASSERT_TRUE(catalogue->WritePending(r, error)) << error;
  CatalogueRecord read;
  bool found = true;
  ASSERT_TRUE(catalogue->Lookup(r.id, read, found, error));
  EXPECT_FALSE(found);
  // Its picture in place makes it one, with or without the confirmation.
  testing::WriteFileBytes(r.output, "");
  ASSERT_TRUE(catalogue->Lookup(r.id, read, found, error));
  EXPECT_TRUE(found);
}

TEST_P(CatalogueStores, ListingsFilterByOwnerAndDate) {
  const std::string tag = GetParam();
  const CatalogueRecord old = Written("old-" + tag, "2020-05-01T10:00:00Z");
  const CatalogueRecord recent = Written("new-" + tag, "2026-12-31T23:59:59Z");
  struct Case {
    CatalogueFilter filter;
    bool old_listed, recent_listed;
  } cases[] = {
      {{"old-" + tag, "", ""}, true, false},
      {{"", "2026-12-31", ""}, false, true},
      {{"old-" + tag, "2021-01-01", ""}, false, false},
      {{"", "", "new-" + tag}, false, true},
  };
  for (const Case& c : cases) {
    bool old_listed = false, recent_listed = false;
    std::string error;
    ASSERT_TRUE(catalogue->ForEach(
        c.filter,
        [&](CatalogueRecord& r) {
          old_listed |= r.id == old.id;
          recent_listed |= r.id == recent.id;
          return true;
        },
        error))
        << error;
    EXPECT_EQ(old_listed, c.old_listed) << c.filter.owner << " " << c.filter.since;
    EXPECT_EQ(recent_listed, c.recent_listed) << c.filter.owner << " " << c.filter.since;
  }
}

TEST_P(CatalogueStores, ImportTakesSignedRecordsOnce) {
  CatalogueRecord r = SampleRecord("import-" + std::string(GetParam()), CatalogueNow());
  std::string error;
  ASSERT_TRUE(catalogue->DrawFreshId(r.id, error));
  SigningKey other;
  ASSERT_TRUE(other.LoadOrCreate(dir.File("other.key"), error)) << error;
  other.Sign(r);
  bool added = false;
  ASSERT_TRUE(catalogue->Import(r, added, error)) << error;
  EXPECT_TRUE(added);
  ASSERT_TRUE(catalogue->Import(r, added, error)) << error;
  EXPECT_FALSE(added);

  CatalogueRecord altered = r;
  altered.owner = "someone else";
  EXPECT_FALSE(VerifyRecord(altered));
  EXPECT_FALSE(catalogue->Import(altered, added, error));
  EXPECT_NE(error.find("does not match its signature"), std::string::npos) << error;
  // Signed anew by another key it still may not replace the record under that identifier.
  SigningKey forger;
  ASSERT_TRUE(forger.LoadOrCreate(dir.File("forger.key"), error)) << error;
  forger.Sign(altered);
  EXPECT_FALSE(catalogue->Import(altered, added, error));
  EXPECT_NE(error.find("another record"), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(, CatalogueStores, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return std::string(info.param); });

TEST(CatalogueRecord, EverySignedFieldCounts) {
  TempDir dir;
  SigningKey key;
  std::string error;
  ASSERT_TRUE(key.LoadOrCreate(dir.File("k"), error)) << error;
  CatalogueRecord r = SampleRecord("ann", "2027-01-04T06:00:00Z");
  r.id = 0x0123456789abcdef;
  key.Sign(r);
  ASSERT_TRUE(VerifyRecord(r));
  const std::function<void(CatalogueRecord&)> changes[] = {
      [](CatalogueRecord& c) { c.id ^= 1; },
      [](CatalogueRecord& c) { c.created[18] = '1'; },
      [](CatalogueRecord& c) { c.owner += "x"; },
      [](CatalogueRecord& c) { c.rights.clear(); },
      [](CatalogueRecord& c) { c.output = "/elsewhere.png"; },
      [](CatalogueRecord& c) { c.output_sha256 = std::string(64, '0'); },
      [](CatalogueRecord& c) { c.fingerprint ^= 1; },
      [](CatalogueRecord& c) { c.thumbnail[7] ^= 1; },
      [](CatalogueRecord& c) { c.key_fingerprint[0] ^= 1; },
      // The owner and note fields must not trade bytes across their border.
      [](CatalogueRecord& c) {
        c.owner += c.rights.substr(0, 2);
        c.rights = c.rights.substr(2);
      },
  };
  for (const auto& change : changes) {
    CatalogueRecord c = r;
    change(c);
    EXPECT_FALSE(VerifyRecord(c));
  }
}

TEST(CatalogueRecord, TheKeyIsMadeOnceAndKeptPrivate) {
  TempDir dir;
  std::string error;
  SigningKey first, second;
  ASSERT_TRUE(first.LoadOrCreate(dir.File("k"), error)) << error;
  ASSERT_TRUE(second.LoadOrCreate(dir.File("k"), error)) << error;
  EXPECT_EQ(first.PublicHex(), second.PublicHex());
  testing::WriteFileBytes(dir.File("not-a-key"), "hello");
  SigningKey broken;
  EXPECT_FALSE(broken.LoadOrCreate(dir.File("not-a-key"), error));
  EXPECT_NE(error.find("is not a catalogue signing key"), std::string::npos);
}

TEST(CatalogueAddress, APasswordInTheAddressIsRefused) {
  const struct {
    const char* address;
    bool refused;
  } cases[] = {
      {"postgresql://ann:secret@127.0.0.1:1/db", true},
      {"postgres://ann:secret@[::1]/db", true},
      {"postgresql://ann@127.0.0.1:1/db?sslmode=disable&password=secret", true},
      {"postgresql://ann@127.0.0.1:1/db?password=secret", true},
      {"postgresql://ann@127.0.0.1:1/db", false},  // refused by the server, not by us
      {"postgresql://127.0.0.1:1/db?sslmode=disable", false},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(Catalogue::Open(c.address, error));
    EXPECT_EQ(error.find("holds a password") != std::string::npos, c.refused) << c.address;
    EXPECT_EQ(error.find("secret"), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace lorvessan
