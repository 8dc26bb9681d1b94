// The pattern matcher: the six preference patterns on the lines Firefox
// writes and on lines it does not, then each piece of the syntax by itself.
// Text outside ASCII is lower-cased by the real platform (Wine's user32).
#include "net/re.h"

#include <gtest/gtest.h>

#include <string>

#include "net/prefs_parser.h"

namespace quelm {
namespace {

enum Pattern { kType, kUrl, kHttp, kHttpPort, kSsl, kSslPort };

// The six patterns that ParsePrefsLine matches with, as written out.
const wchar_t* const kPrefsPatterns[kPrefsPatternCount] = {
    LR"re(^\b*user_pref\b*\(\b*\"network\.proxy\.type\"\b*,\b*{\d+}\))re",
    LR"re(^\b*user_pref\b*\(\b*\"network\.proxy\.autoconfig_url\"\b*,\b*{\q}\))re",
    LR"re(^\b*user_pref\b*\(\b*\"network\.proxy\.http\"\b*,\b*{\q}\))re",
    LR"re(^\b*user_pref\b*\(\b*\"network\.proxy\.http_port\"\b*,\b*{\d+}\))re",
    LR"re(^\b*user_pref\b*\(\b*\"network\.proxy\.ssl\"\b*,\b*{\q}\))re",
    LR"re(^\b*user_pref\b*\(\b*\"network\.proxy\.ssl_port\"\b*,\b*{\d+}\))re",
};

TEST(PrefsPatternTest, CapturesTheValueOfEachProxyPreference) {
  struct Case {
    Pattern pattern;
    const wchar_t* line;
    const wchar_t* capture;  // null: no match
  };
  const Case cases[] = {
      {kType, L"user_pref(\"network.proxy.type\", 1);", L"1"},
      {kType, L"user_pref(\"network.proxy.type\",1)", L"1"},
      // Blanks and TABs wherever the pattern has \b*.
      {kType, L" \t user_pref \t( \t\"network.proxy.type\" \t, \t12);", L"12"},
      {kType, L"user_pref(\"network.proxy.type\", 1 );", nullptr},
      {kType, L"user_pref(\"network.proxy.type\", );", nullptr},
      {kType, L"user_pref(\"network.proxy.type\", \"1\");", nullptr},
      // Capitals in the name and the preference match.
      {kType, L"USER_PREF(\"NETWORK.PROXY.TYPE\", 2);", L"2"},
      // What follows the closing parenthesis does not matter.
      {kType, L"user_pref(\"network.proxy.type\", 4); // set by hand", L"4"},
      {kType, L"user_pref(\"network.proxy.type\", 4)", L"4"},
      // Anything but blanks before user_pref.
      {kType, L"// user_pref(\"network.proxy.type\", 1);", nullptr},
      {kType, L"xuser_pref(\"network.proxy.type\", 1);", nullptr},
      {kType, L"\xA0user_pref(\"network.proxy.type\", 1);", nullptr},
      {kUrl, L"user_pref(\"network.proxy.autoconfig_url\", \"http://pac/p.pac\");",
       L"\"http://pac/p.pac\""},
      {kHttp, L"user_pref(\"network.proxy.http\", \"Proxy.Example.COM\");",
       L"\"Proxy.Example.COM\""},
      {kHttp, L"user_pref(\"network.proxy.http\", \"\");", L"\"\""},
      {kHttp, L"user_pref(\"network.proxy.http\", 'proxy');", nullptr},
      {kHttp, L"user_pref(\"network.proxy.http\", \"pro\\\"xy\");", nullptr},
      {kHttp, L"user_pref(\"network.proxy.http_port\", 8080);", nullptr},
      {kHttpPort, L"user_pref(\"network.proxy.http_port\", 08080);", L"08080"},
      {kHttpPort, L"user_pref(\"network.proxy.http_port\", \"8080\");", nullptr},
      {kSsl, L"user_pref(\"network.proxy.ssl\", \"secure\");", L"\"secure\""},
      {kSslPort, L"user_pref(\"network.proxy.ssl_port\", 00443);", L"00443"},
      {kSslPort, L"user_pref(\"network.proxy.ssl\", 443);", nullptr},
  };
  for (const Case& c : cases) {
    const AtlRE pattern(kPrefsPatterns[c.pattern]);
    ASSERT_TRUE(pattern.valid());
    std::wstring capture = L"unchanged";
    EXPECT_EQ(c.capture != nullptr, RE::PartialMatch(c.line, pattern, &capture)) << c.line;
    EXPECT_EQ(c.capture ? c.capture : L"unchanged", capture) << c.line;
  }
}

// One pattern, one input, and the captures of a match (null: no match).
struct SyntaxCase {
  const wchar_t* pattern;
  const wchar_t* input;
  const wchar_t* first;   // capture 0
  const wchar_t* second = nullptr;  // capture 1, when the pattern has two groups
};

void ExpectMatches(const SyntaxCase* cases, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const SyntaxCase& c = cases[i];
    const AtlRE pattern(c.pattern);
    ASSERT_TRUE(pattern.valid()) << c.pattern;
    std::wstring first = L"unchanged", second = L"unchanged";
    std::wstring* const outputs[] = {&first, &second};
    const int count_asked = pattern.group_count() < 2 ? pattern.group_count() : 2;
    const bool matched = pattern.DoMatch(c.input, outputs, count_asked);
    EXPECT_EQ(c.first != nullptr, matched) << c.pattern << " on " << c.input;
    EXPECT_EQ(c.first ? c.first : L"unchanged", first) << c.pattern << " on " << c.input;
    EXPECT_EQ(c.second ? c.second : L"unchanged", second) << c.pattern << " on " << c.input;
  }
}

TEST(PatternSyntaxTest, QuotedStringIsDoubleQuotedWithoutAQuoteInside) {
  const SyntaxCase cases[] = {
      {L"^{\\q}", L"\"a b\"c", L"\"a b\""},
      {L"^{\\q}", L"'a b'", nullptr},
      {L"^{\\q}", L"\"unterminated", nullptr},
      {L"^{\\q}x", L"\"a\"b\"x", nullptr},  // the first quote inside ends it
      {L"^{\\q+}", L"\"a\"\"b\"c", L"\"a\"\"b\""},
  };
  ExpectMatches(cases, sizeof(cases) / sizeof(cases[0]));
}

TEST(PatternSyntaxTest, MatchesWithoutRegardToCaseAndCapturesKeepTheInputsCase) {
  const SyntaxCase cases[] = {
      {L"{proxy}", L"My PROXY", L"PROXY"},
      {L"{PROXY}", L"my proxy", L"proxy"},
      {L"{\\D+}", L"port 8080", L"8080"},  // the pattern is lower-cased too
      // Outside ASCII the platform lower-cases: Latin-1 and Cyrillic.
      {L"^{\x00C4rger}", L"\x00E4RGER!", L"\x00E4RGER"},
      {L"{\x043F\x0440\x043E\x043A\x0441\x0438}", L"= \x041F\x0420\x041E\x041A\x0421\x0418",
       L"\x041F\x0420\x041E\x041A\x0421\x0418"},
  };
  ExpectMatches(cases, sizeof(cases) / sizeof(cases[0]));
}

TEST(PatternSyntaxTest, WithoutCaretTheFirstStartPositionThatMatchesWins) {
  const SyntaxCase cases[] = {
      {L"{\\d+}", L"ab12cd345", L"12"},
      {L"^{\\d+}", L"ab12cd345", nullptr},
      {L"^{\\d+}", L"12cd345", L"12"},
      {L"b{^}", L"a^b^", L"^"},  // a caret further on is itself
      {L"{x*}", L"abc", L""},    // an empty match at the first position
  };
  ExpectMatches(cases, sizeof(cases) / sizeof(cases[0]));
}

TEST(PatternSyntaxTest, RepeatsAreGreedyAndGiveBackOneAtATime) {
  const SyntaxCase cases[] = {
      {L"^{\\d*}{\\d+}", L"12345", L"1234", L"5"},
      {L"^{a+}a", L"aaa", L"aa"},
      {L"^{\\b*}\\b", L"  \t", L"  "},
      {L"^{\\b*}x", L"x", L""},
      {L"^{\\d*}{\\d}\\d\\d", L"12345", L"12", L"3"},
      {L"^a+", L"b", nullptr},
      {L"^{a*}b", L"aaac", nullptr},
  };
  ExpectMatches(cases, sizeof(cases) / sizeof(cases[0]));
}

TEST(PatternSyntaxTest, GroupsAreNumberedByTheirOpeningBraces) {
  const SyntaxCase cases[] = {
      {L"{a{b}}c", L"abc", L"ab", L"b"},
      {L"{a}{b}", L"xab", L"a", L"b"},
      {L"{}", L"x", L""},
  };
  ExpectMatches(cases, sizeof(cases) / sizeof(cases[0]));
}

TEST(PatternSyntaxTest, BackslashBeforePunctuationIsThatCharacter) {
  const SyntaxCase cases[] = {
      {L"^{\\(\\.\\)\\\"\\\\\\{\\*}", L"(.)\"\\{*", L"(.)\"\\{*"},
      {L"^\\.", L"x", nullptr},
      {L"^{a.c}", L"abc", nullptr},  // an unescaped dot is a dot too
      {L"^{a.c}", L"a.c", L"a.c"},
  };
  ExpectMatches(cases, sizeof(cases) / sizeof(cases[0]));
}

TEST(PatternSyntaxTest, AbbreviationsMatchTheirCharacters) {
  const SyntaxCase cases[] = {
      {L"^{\\b+}", L" \t\r", L" \t"},  // blank: space and TAB only
      {L"^\\b", L"\n", nullptr},
      {L"^{\\d+}", L"0189a", L"0189"},
      {L"^{\\a+}", L"aZ09_", L"aZ09"},
      {L"^{\\c+}", L"aZ0", L"aZ"},
      {L"^{\\h+}", L"09afAFg", L"09afAF"},
      {L"^{\\w}", L"abC1", L"abC"},
      {L"^{\\w}\\c", L"abc", L"ab"},  // a run gives back as well
      {L"^\\w", L"1", nullptr},
      {L"^{\\z}", L"0123x", L"0123"},
      {L"^{\\z*}", L"x", L""},
  };
  ExpectMatches(cases, sizeof(cases) / sizeof(cases[0]));
}

TEST(PatternSyntaxTest, PatternsOutsideTheSyntaxMatchNothing) {
  // \n is an abbreviation this matcher does not offer.
  for (const wchar_t* text : {L"\\n", L"a\\", L"{a", L"a}", L"*a", L"+a", L"a**", L"a+*",
                              L"{a}*", L"{a}+", L"\\e", L"\\1"}) {
    const AtlRE pattern(text);
    EXPECT_FALSE(pattern.valid()) << text;
    EXPECT_FALSE(RE::PartialMatch(L"a\n\\{}*+e1", pattern)) << text;
  }
}

TEST(PatternSyntaxTest, MoreOutputsThanGroupsOrANullInputIsNoMatchAndTouchesNothing) {
  const AtlRE pattern(L"{a}{b}");
  std::wstring a = L"1", b = L"2", c = L"3";
  std::wstring* const outputs[] = {&a, &b, &c};
  EXPECT_FALSE(pattern.DoMatch(L"ab", outputs, 3));
  EXPECT_FALSE(pattern.DoMatch(nullptr, outputs, 2));
  EXPECT_FALSE(pattern.DoMatch(L"ax", outputs, 2));
  EXPECT_EQ(L"1", a);
  EXPECT_EQ(L"2", b);
  EXPECT_TRUE(pattern.DoMatch(L"ab", outputs, 2));
  EXPECT_EQ(L"a", a);
  EXPECT_EQ(L"b", b);
  EXPECT_EQ(L"3", c);

  const AtlRE no_groups(L"ab");
  std::wstring capture = L"unchanged";
  EXPECT_FALSE(RE::PartialMatch(L"ab", no_groups, &capture));
  EXPECT_TRUE(RE::PartialMatch(L"ab", no_groups));
  EXPECT_FALSE(RE::PartialMatch(nullptr, no_groups));
  EXPECT_EQ(L"unchanged", capture);
}

// The patterns that ParsePrefsLine puts together are the six of the table.
TEST(PrefsPatternTest, BuiltPatternsAreTheTableOnes) {
  for (int i = 0; i < kPrefsPatternCount; ++i) {
    wchar_t built[kPrefsPatternUnits];
    BuildPrefsPattern(i, built);
    EXPECT_STREQ(kPrefsPatterns[i], built) << i;
  }
}

// Hostile lines: a preference up to its comma, then 1000 blanks and a value
// that the repeats could split in many ways. With the closing parenthesis the
// value is captured; without it nothing matches (the benchmark times these).
TEST(PatternSyntaxTest, LongRunsOfBlanksBeforeTheValueStillMatchExactly) {
  const wchar_t* const names[] = {L"type", L"autoconfig_url", L"http",
                                  L"http_port", L"ssl", L"ssl_port"};
  for (int i = 0; i < kPrefsPatternCount; ++i) {
    const bool quoted = i == kUrl || i == kHttp || i == kSsl;
    std::wstring value = quoted ? L"\"" + std::wstring(500, L' ') + L"\"" : std::wstring(500, L'7');
    std::wstring line = std::wstring(L"user_pref(\"network.proxy.") + names[i] + L"\"," +
                        std::wstring(1000, L' ') + value;
    const AtlRE pattern(kPrefsPatterns[i]);
    std::wstring capture = L"unchanged";
    EXPECT_FALSE(RE::PartialMatch(line.c_str(), pattern, &capture)) << names[i];
    EXPECT_TRUE(RE::PartialMatch((line + L")").c_str(), pattern, &capture)) << names[i];
    EXPECT_EQ(value, capture) << names[i];
  }
}

}  // namespace
}  // namespace quelm
