// The text reader as a person uses it, through the scripted Host: the file's bytes in the
// dialog, "Make x8", and "Save" writing the text as it stands.
#include <gtest/gtest.h>

#include "support/scripted_host.h"
#include "support/temp_dir.h"
#include "ui/mainframe.h"
#include "ui/textr.h"

namespace lorvessan::testing {
namespace {

struct Seen {
  std::string text, file, status;
  int32_t count = -1;
};

// Opens `contents` in the text reader, lets `act` work on the dialog, closes it with `button`,
// and returns what the dialog showed at the end and the file's bytes afterwards.
std::pair<Seen, std::string> Session(const std::string& contents, int button,
                                     const std::function<void(textr&)>& act) {
  TempDir dir;
  std::string path = dir.File("note.txt");
  WriteFileBytes(path, contents);
  ScriptedHost host;
  Seen seen;
  host.ChooseFile(path).OnDialog<textr>([&](textr& d) {
    act(d);
    seen = {d.m_text, d.m_file, d.m_status, d.m_count};
    return button;
  });
  CMainFrame frame(host);
  frame.OnReadText();
  EXPECT_TRUE(host.ScriptDone());
  EXPECT_EQ(host.FileDialogs().at(0).filter, "Text files (*.txt)|*.txt|All files (*.*)|*.*||");
  return {seen, ReadFileBytes(path)};
}

TEST(TextReaderTest, MakeX8Cases) {
  struct Case {
    const char* name;
    std::string contents;
    int32_t count_before;
    int32_t count_after;
    std::string saved;
  } cases[] = {
      {"13 characters gain three spaces", "Hello, world!", 13, 16, "Hello, world!   "},
      {"16 characters stay as they are", "0123456789abcdef", 16, 16, "0123456789abcdef"},
      {"an empty file stays empty", "", 0, 0, ""},
      {"a line break counts both bytes", "abc\r\ndef", 8, 8, "abc\r\ndef"},
      {"zero bytes are kept", std::string("a\0b", 3), 3, 8, std::string("a\0b     ", 8)},
  };
  for (const Case& c : cases) {
    int32_t before = -1;
    auto [seen, saved] = Session(c.contents, kIdOk, [&](textr& d) {
      before = d.m_count;
      EXPECT_EQ(d.m_file, "note.txt");
      EXPECT_EQ(d.m_text, c.contents);
      d.OnMakeX8();
    });
    EXPECT_EQ(before, c.count_before) << c.name;
    EXPECT_EQ(seen.count, c.count_after) << c.name;
    EXPECT_EQ(seen.status, "Size modified") << c.name;
    EXPECT_EQ(saved, c.saved) << c.name;
  }
}

TEST(TextReaderTest, SaveWritesTheEditedTextAndTypingLeavesTheCount) {
  auto [seen, saved] = Session("short", kIdOk, [](textr& d) { d.m_text = "a longer text\r\n"; });
  EXPECT_EQ(seen.count, 5);
  EXPECT_EQ(seen.status, "");
  EXPECT_EQ(saved, "a longer text\r\n");
}

TEST(TextReaderTest, ClosingWithoutSaveLeavesTheFile) {
  auto [seen, saved] = Session("keep me", kIdCancel, [](textr& d) {
    d.m_text = "changed";
    d.OnMakeX8();
  });
  EXPECT_EQ(saved, "keep me");
}

TEST(TextReaderTest, CancelledFileDialogShowsNothing) {
  ScriptedHost host;
  host.CancelFile();
  CMainFrame frame(host);
  frame.OnReadText();
  EXPECT_TRUE(host.DialogsShown().empty());
}

TEST(TextReaderTest, UnreadableFileIsReported) {
  TempDir dir;
  ScriptedHost host;
  host.ChooseFile(dir.File("missing.txt"));
  CMainFrame frame(host);
  frame.OnReadText();
  ASSERT_EQ(host.MessageTexts().size(), 1u);
  EXPECT_NE(host.MessageTexts()[0].find("missing.txt"), std::string::npos);
  EXPECT_TRUE(host.DialogsShown().empty());
}

TEST(TextReaderTest, FailedSaveIsReported) {
  TempDir dir;
  std::string path = dir.File("note.txt");
  WriteFileBytes(path, "original");
  ScriptedHost host;
  host.ChooseFile(path).OnDialog<textr>([&](textr& d) {
    // While the window is open the file makes way for a folder, which no write can replace.
    std::filesystem::remove(path);
    std::filesystem::create_directory(path);
    d.m_text = "new";
    return kIdOk;
  });
  CMainFrame frame(host);
  frame.OnReadText();
  EXPECT_EQ(host.MessageTexts().size(), 1u);
  EXPECT_TRUE(std::filesystem::is_directory(path));
}

}  // namespace
}  // namespace lorvessan::testing
