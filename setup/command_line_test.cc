#include "setup/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Tokens = std::vector<std::wstring>;

TEST(SplitCommandLine, KeepsQuotesAndBackslashesInsideRawTokens) {
  struct Case {
    const wchar_t* text;
    Tokens tokens;
  };
  const Case cases[] = {
      {L"", {}},
      {L"   ", {}},
      {L"-tag=x -hidden", {L"-tag=x", L"-hidden"}},
      {L"-a  -b ", {L"-a", L"-b"}},
      {L"-tag=\"brand=ABCD lang=en\" -au", {L"-tag=\"brand=ABCD lang=en\"", L"-au"}},
      {L"a\\ b c", {L"a\\ b", L"c"}},             // escaped blank does not separate
      {L"\"a\\\" b\" c", {L"\"a\\\" b\"", L"c"}},  // escaped quote does not close
      {L"x\\", {L"x\\"}},                         // trailing backslash stays
      {L"-hidden\t-au", {L"-hidden\t-au"}},       // tabs do not separate
      {L"\"unclosed quote", {L"\"unclosed quote"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.tokens, SplitCommandLine(c.text)) << c.text;
  }
}

TEST(StartsWith, ComparesUnitByUnit) {
  EXPECT_TRUE(StartsWith(L"-tag=x", L"-tag=", false));
  EXPECT_TRUE(StartsWith(L"-TAG=x", L"-tag=", true));
  EXPECT_FALSE(StartsWith(L"-TAG=x", L"-tag=", false));
  EXPECT_TRUE(StartsWith(L"anything", L"", false));
  EXPECT_TRUE(StartsWith(L"", L"", false));
  EXPECT_TRUE(StartsWith(L"-tag=", L"-tag=", false));
  EXPECT_FALSE(StartsWith(L"-tag", L"-tag=", true));
}

TEST(ToLowerChar, ChangesOnlyLettersBelow0x80AndAsksTheSystemAbove) {
  EXPECT_EQ(L'a', ToLowerChar(L'A'));
  EXPECT_EQ(L'z', ToLowerChar(L'Z'));
  EXPECT_EQ(L'@', ToLowerChar(L'@'));
  EXPECT_EQ(L'[', ToLowerChar(L'['));
  EXPECT_EQ(L'a', ToLowerChar(L'a'));
  EXPECT_EQ(L'\x00E4', ToLowerChar(L'\x00C4'));  // Ä
  EXPECT_EQ(L'\x0431', ToLowerChar(L'\x0411'));  // Cyrillic Б
}

TEST(UnescapeTag, DecodesPercentEscapesOnce) {
  struct Case {
    std::wstring tag;
    std::wstring decoded;
  };
  const Case cases[] = {
      {L"{ESC}brand%3DABCD%26lang%3Den", L"brand=ABCD&lang=en"},
      {L"{ESC}", L""},
      {L"{ESC}{ESC}%41", L"{ESC}A"},  // decoded once only
      {L"{ESC}100%", L"100%"},        // a lone percent sign is copied
      {L"{ESC}%zz", L"%zz"},
  };
  for (const Case& c : cases) {
    std::wstring tag = c.tag;
    EXPECT_EQ(S_OK, UnescapeTag(&tag)) << c.tag;
    EXPECT_EQ(c.decoded, tag) << c.tag;
  }
}

TEST(UnescapeTag, KeepsTheTagWhenTheResultDoesNotFit) {
  std::wstring tag = L"{ESC}" + std::wstring(3000, L'a');
  const std::wstring before = tag;
  EXPECT_TRUE(FAILED(UnescapeTag(&tag)));
  EXPECT_EQ(before, tag);
}

TEST(IsPlainArgument, AcceptsOnlyTextWithoutSeparatorsQuotesOrControls) {
  for (const wchar_t* plain : {L"brand=ABCD", L"brand=ABCD&lang=en", L"x&y=1", L"a\\b",
                               L"trail\\", L"caf\x00E9", L"%41{ESC}"}) {
    EXPECT_TRUE(IsPlainArgument(plain)) << plain;
  }
  const wchar_t* const not_plain[] = {
      L"",  L"brand=A -install", L"a\tb", L"a\\ b", L"\"brand=ABCD lang=en\"", L"\"open",
      L"a\\\"b", L"a\"\"b", L" lead", L"trail ", L"a\rb", L"a\nb", L"a\x01", L"a\x1F",
      L"a\x7F", L"a\x0085", L"a\x009F"};
  for (const wchar_t* text : not_plain) {
    EXPECT_FALSE(IsPlainArgument(text)) << text;
  }
}

TEST(ApplySwitches, SetsFlagsAndStopsAtTheFirstUnknownToken) {
  struct Case {
    Tokens tokens;
    bool ok;
    bool hidden, minimum_ui, au;
    std::wstring tag;
  };
  const Case cases[] = {
      {{}, true, false, false, false, L""},
      {{L"-hidden", L"-minimum_ui", L"-au"}, true, true, true, true, L""},
      {{L"-TAG=x"}, true, false, false, false, L"x"},
      {{L"-tag=a", L"-tag=b"}, true, false, false, false, L"b"},
      {{L"-tag=a", L"-tag="}, true, false, false, false, L""},
      {{L"-tag=\"brand=ABCD lang=en\""}, true, false, false, false, L"\"brand=ABCD lang=en\""},
      {{L"-foo", L"-hidden"}, false, false, false, false, L""},
      {{L"-hidden", L"-foo", L"-au"}, false, true, false, false, L""},
      {{L"-Hidden"}, false, false, false, false, L""},
      {{L"-AU"}, false, false, false, false, L""},
      {{L"\"-hidden\""}, false, false, false, false, L""},
      {{L"-hidden\t-au"}, false, false, false, false, L""},
  };
  for (const Case& c : cases) {
    Switches s;
    EXPECT_EQ(c.ok, ApplySwitches(c.tokens, &s));
    EXPECT_EQ(c.hidden, s.hidden);
    EXPECT_EQ(c.minimum_ui, s.minimum_ui);
    EXPECT_EQ(c.au, s.au);
    EXPECT_EQ(c.tag, s.tag);
  }
}

}  // namespace
