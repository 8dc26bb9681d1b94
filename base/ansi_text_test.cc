#include "base/ansi_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The system's own conversion, in code pages named here so that the test
// does not depend on the machine's: best fit turns some characters into
// quotes, backslashes and blanks, and only in some code pages.
TEST(AnsiView, ConvertsWithTheSystemsBestFitAndBack) {
  struct Case {
    unsigned code_page;
    std::wstring text;
    std::wstring view;
  };
  const Case cases[] = {
      {1252, L"brand=ABCD \"a\\b\"\t", L"brand=ABCD \"a\\b\"\t"},
      {1252, L"a\xFF02z", L"a\"z"},         // fullwidth quotation mark
      {1252, L"a\xFF3Cz", L"a\\z"},         // fullwidth reverse solidus
      {1252, L"a\x3000z", L"a z"},          // ideographic space
      {1252, L"a\x00A5z", L"a\x00A5z"},     // the yen sign is a letter of 1252
      {1252, L"caf\x00E9 \x4E2D", L"caf\x00E9 ?"},
      {932, L"a\x00A5z", L"a\\z"},          // yen sign: the byte of the backslash
      {932, L"a\xFF02z", L"a\xFF02z"},
      {932, L"a\x3000z", L"a\x3000z"},
      {932, L"\x30BD\\\"", L"\x30BD\\\""},  // a letter whose second byte is 0x5C stays one letter
      {949, L"a\x20A9z", L"a\\z"},         // won sign: the byte of the backslash
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.view, AnsiView(c.code_page, c.text)) << c.code_page << " " << c.text.size();
  }
  EXPECT_EQ(L"", AnsiView(1252, L""));
}

}  // namespace
