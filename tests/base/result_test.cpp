/*
 * Checks that a Result holds either a value or an error, and that TRY unwraps the one and returns
 * the other from the enclosing function. Small digit parsers call one another to give an error
 * several levels to climb, and a global counter records how far parsing went.
 */
#include "base/result.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace lorvessan {
namespace {

Result<int> ParseDigit(char c) {
  if (c < '0' || c > '9') return Error{ErrorKind::kInvalidInput, "not a digit"};
  return c - '0';
}

// Two digits through TRY: the second is never parsed when the first fails.
int g_parsed = 0;
Result<int> ParseTwoDigits(const std::string& text) {
  const int tens = TRY(ParseDigit(text.at(0)));
  // Reached only after the tens digit is accepted: "x2" leaves the count at 0, "4x" raises it to 1
  // and then fails.
  ++g_parsed;
  const int ones = TRY(ParseDigit(text.at(1)));
  return tens * 10 + ones;
}

Result<void> CheckTwoDigits(const std::string& text) {
  // The number is dropped; an error crosses from Result<int> to Result<void> here.
  TRY(ParseTwoDigits(text));
  return {};
}

TEST(Result, TryPassesTheFirstErrorOnAndStopsThere) {
  struct Case {
    const char* text;
    bool ok;
    int value;
    int parsed;  // how far the function got
  } cases[] = {{"42", true, 42, 1}, {"x2", false, 0, 0}, {"4x", false, 0, 1}};
  for (const Case& c : cases) {
    // CheckTwoDigits below parses again and raises the counter, so clear it for each case.
    g_parsed = 0;
    const Result<int> result = ParseTwoDigits(c.text);
    EXPECT_EQ(result.ok(), c.ok) << c.text;
    EXPECT_EQ(g_parsed, c.parsed) << c.text;
    if (c.ok) {
      EXPECT_EQ(result.value(), c.value) << c.text;
    } else {
      EXPECT_EQ(result.kind(), ErrorKind::kInvalidInput) << c.text;
      EXPECT_EQ(result.message(), "not a digit") << c.text;
    }
    EXPECT_EQ(CheckTwoDigits(c.text).ok(), c.ok) << c.text;
  }
}

TEST(Result, VoidCarriesAnErrorOrNothing) {
  const Result<void> fine;
  EXPECT_TRUE(fine.ok());
  const Result<void> failed = CheckTwoDigits("4y");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "not a digit");
}

TEST(Result, HoldsMoveOnlyValuesAndConvertibleOnes) {
  Result<std::unique_ptr<int>> owned = std::make_unique<int>(7);
  ASSERT_TRUE(owned.ok());
  // A unique_ptr cannot be copied, so the value must be moved out.
  const std::unique_ptr<int> taken = owned.release_value();
  EXPECT_EQ(*taken, 7);

  const Result<std::string> text = "made from a literal";
  EXPECT_EQ(*text, "made from a literal");
  EXPECT_EQ(text->size(), 19u);

  const Result<std::string> failed = Error{ErrorKind::kIo, "cannot read"};
  EXPECT_EQ(failed.value_or("fallback"), "fallback");
  EXPECT_EQ(failed.kind(), ErrorKind::kIo);
}

}  // namespace
}  // namespace lorvessan
