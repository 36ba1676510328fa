#include "base/windows1252.h"

#include <gtest/gtest.h>

namespace lorvessan {
namespace {

TEST(Windows1252, BytesAndCharactersBothWays) {
  struct Case {
    const char* what;
    unsigned char byte;
    char32_t character;
    int back;  // the byte the character gives back, -1 for none
  } cases[] = {
      {"ASCII", 'A', U'A', 'A'},
      {"zero", 0x00, 0x0000, 0x00},
      {"euro sign", 0x80, 0x20AC, 0x80},
      {"single low quotation mark", 0x82, 0x201A, 0x82},
      {"trade mark sign", 0x99, 0x2122, 0x99},
      {"last of the table", 0x9F, 0x0178, 0x9F},
      {"undefined 0x81 is its C1 control", 0x81, 0x0081, -1},
      {"undefined 0x9D is its C1 control", 0x9D, 0x009D, -1},
      {"no-break space", 0xA0, 0x00A0, 0xA0},
      {"copyright sign", 0xA9, 0x00A9, 0xA9},
      {"last byte", 0xFF, 0x00FF, 0xFF},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Windows1252ToUnicode(c.byte), c.character) << c.what;
    EXPECT_EQ(UnicodeToWindows1252(c.character), c.back) << c.what;
  }
}

TEST(Windows1252, CharactersOutsideTheCodePageHaveNoByte) {
  for (char32_t c :
       {char32_t(0x0080), char32_t(0x0100), char32_t(0x20AD), char32_t(0x4E2D), char32_t(0x1F600)})
    EXPECT_EQ(UnicodeToWindows1252(c), -1) << uint32_t(c);
}

TEST(Windows1252, EveryDefinedByteComesBack) {
  int undefined = 0;
  for (int b = 0; b < 256; ++b) {
    int back = UnicodeToWindows1252(Windows1252ToUnicode(static_cast<unsigned char>(b)));
    if (back < 0)
      ++undefined;
    else
      EXPECT_EQ(back, b);
  }
  EXPECT_EQ(undefined, 5);
}

}  // namespace
}  // namespace lorvessan
