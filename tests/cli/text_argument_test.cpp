// Text arguments arrive as UTF-8 and are kept in Windows-1252 bytes.
#include <gtest/gtest.h>

#include "cli/options.h"

namespace lorvessan::cli {
namespace {

// Compares the output of Utf8ToWindows1252 byte for byte: a character without a Windows-1252 byte
// becomes one question mark, however many bytes it had, while malformed input is kept unchanged.
// The three-byte and four-byte characters together therefore give two marks.
TEST(TextArgument, Utf8BecomesWindows1252) {
  struct Case {
    const char* what;
    std::string utf8;
    std::string bytes;
  } cases[] = {
      {"ASCII stays", "Hello", "Hello"},
      {"Latin-1 letters", "\xC3\xA9t\xC3\xA9", "\xE9t\xE9"},
      {"euro and trade mark from the table", "\xE2\x82\xAC\xE2\x84\xA2", "\x80\x99"},
      {"a C1 control has no byte", "\xC2\x81", "?"},
      {"outside the code page", "\xE4\xB8\xAD\xF0\x9F\x98\x80", "??"},
      {"bytes that are not UTF-8 pass through", "a\xFF\xC3", "a\xFF\xC3"},
  };
  for (const Case& c : cases) EXPECT_EQ(Utf8ToWindows1252(c.utf8), c.bytes) << c.what;
}

}  // namespace
}  // namespace lorvessan::cli
