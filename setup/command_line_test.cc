#include "setup/command_line.h"

#include <gtest/gtest.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "testing/test_process.h"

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
      {L"{ESC}brand%3DAB%2541", L"brand=AB%41"},  // an escape in the decoded text stays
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

TEST(HasControlCharacter, FindsC0AndC1ControlsAndDel) {
  for (const wchar_t* text : {L"", L"brand=ABCD", L"a b", L"a\"b", L"caf\x00E9", L"\x00A0"}) {
    EXPECT_FALSE(HasControlCharacter(text)) << text;
  }
  for (const wchar_t* text : {L"a\tb", L"a\rb", L"a\nb", L"a\x01", L"a\x1F", L"a\x7F",
                              L"a\x0080", L"a\x0085", L"a\x009F"}) {
    EXPECT_TRUE(HasControlCharacter(text)) << text;
  }
}

TEST(QuoteArgument, GivesTheTextBackAsOneArgument) {
  struct Case {
    const wchar_t* text;
    const wchar_t* quoted;
  };
  const Case cases[] = {
      // The whole text in quotes, backslashes before other characters as
      // they are.
      {L"brand=ABCD", L"\"brand=ABCD\""},
      {L"a\\b", L"\"a\\b\""},
      {L"caf\x00E9", L"\"caf\x00E9\""},
      {L"%41{ESC}", L"\"%41{ESC}\""},
      {L"", L"\"\""},
      {L"appname=Zorvan Updater&brand=ABCD", L"\"appname=Zorvan Updater&brand=ABCD\""},
      {L"a\tb", L"\"a\tb\""},
      {L" lead", L"\" lead\""},
      {L"a\\ b", L"\"a\\ b\""},            // a backslash before a blank stays single
      {L"a\\\\b c", L"\"a\\\\b c\""},      // so does a run before a letter
      // Quotes: \" for each, and the backslashes in front of it doubled.
      {L"a\"b", L"\"a\\\"b\""},
      {L"a\\\"b", L"\"a\\\\\\\"b\""},
      {L"a\\\\\"b", L"\"a\\\\\\\\\\\"b\""},
      {L"\"brand=ABCD lang=en\"", L"\"\\\"brand=ABCD lang=en\\\"\""},
      {L"a\"\"b", L"\"a\\\"\\\"b\""},
      // Backslashes before the closing quote: doubled.
      {L"trail\\", L"\"trail\\\\\""},
      {L"a b\\", L"\"a b\\\\\""},
      {L"a b\\\\", L"\"a b\\\\\\\\\""},
      {L"\\", L"\"\\\\\""},
      {L"\\ \\", L"\"\\ \\\\\""},
  };
  for (const Case& c : cases) {
    std::wstring text = c.text;
    QuoteArgument(&text);
    EXPECT_EQ(c.quoted, text) << c.text;
    // The system's own split gives the text back as one argument, between
    // others and at the end of a line.
    EXPECT_EQ((std::vector<std::wstring>{L"-extra", c.text, L"-hidden"}),
              ReceivedArguments(L"-extra " + text + L" -hidden"))
        << c.text;
    EXPECT_EQ((std::vector<std::wstring>{L"-extra", c.text}), ReceivedArguments(L"-extra " + text))
        << c.text;
  }
}

TEST(IsOneArgument, HoldsForTextThatTheProgramsReadAsOneArgumentWhateverFollows) {
  struct Case {
    const wchar_t* text;
    bool one;
    // Whether CommandLineToArgvW reads "-extra TEXT -hidden" as three
    // arguments. Where that differs from `one`, the text would lose its
    // blank, or the C runtime reads it otherwise.
    bool system_one;
  };
  const Case cases[] = {
      {L"brand=ABCD", true, true},
      {L"a\\b", true, true},
      {L"trail\\", true, true},
      {L"\\\\", true, true},
      {L"caf\x00E9", true, true},
      {L"a\r\nb", true, true},                       // only blanks and tabs separate
      {L"\"brand=ABCD lang=en\"", true, true},
      {L"\"\"", true, true},                         // one empty argument
      {L"brand=A\\\"B", true, true},                 // an escaped quote
      {L"\"brand=ABCD\\\" -silent\"", true, true},   // an escaped quote inside quotes
      {L"a\"\"b", true, true},                       // "" outside quotes opens and closes
      {L"x\"y z\"", true, true},
      {L"a\\\\\"b c\"", true, true},                 // \\" is \ and a quote that groups
      {L"", false, false},
      {L"a b", false, false},
      {L"a\tb", false, false},
      {L" lead", false, true},                       // it would lose its blank
      {L"a\\ b", false, false},                      // a backslash before a blank is literal
      {L"\"a b", false, false},                      // ends inside quotes
      {L"a\"", false, false},
      {L"\"a\\\\\" b\"", false, false},              // \\" closes the quotes before the blank
      {L"\"a\"\"b\"", false, false},                 // "" inside quotes
      {L"\"a\"\"\"", false, false},
      {L"\"a\"\"\"b\"", false, true},                 // the C runtime stays inside quotes
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.one, IsOneArgument(c.text)) << c.text;
    const std::vector<std::wstring> read = ReceivedArguments(L"-extra " + std::wstring(c.text) +
                                                             L" -hidden");
    EXPECT_EQ(c.system_one, read.size() == 3 && read[2] == L"-hidden") << c.text;
  }
}

TEST(AnsiViewSplitsOtherwise, HoldsWhenTheViewMovesAQuoteBlankOrTabOrABackslashBeforeAQuote) {
  struct Case {
    const wchar_t* text;
    const wchar_t* view;
    bool quoted;  // written in quotes (as MakeTagArgument writes text that is not one argument)
    bool otherwise;
  };
  const Case cases[] = {
      {L"brand=ABCD", L"brand=ABCD", false, false},
      {L"\"a b\\\"\t\"", L"\"a b\\\"\t\"", false, false},  // the same characters in the same places
      {L"caf\x00E9 \x4E2D", L"caf? ?", true, false},          // letters lost, nothing moved
      {L"x\xD83D\xDE00", L"x??", false, false},
      {L"a\xFF02 b", L"a\" b", true, true},                    // a quote that the text lacks
      {L"x\x00A5\" -evil", L"x\\\" -evil", true, true},        // a backslash before a quote
      {L"a\x3000-evil", L"a -evil", false, true},              // a blank
      {L"a\x25CB" L"b", L"a\tb", false, true},                 // a tab
      {L"a\"b", L"a'b", true, true},                           // a quote lost
      {L"ab", L"a", false, true},                              // a unit lost
      {L"a", L"", false, true},                                // no view at all
      // A backslash that no quote follows is literal for both readers.
      {L"price=\x00A5" L"100", L"price=\\100", false, false},  // yen sign, 932
      {L"price=\x20A9" L"100", L"price=\\100", false, false},  // won sign, 949
      {L"a\x00A5\\b", L"a\\\\b", true, false},                 // a run before a letter
      {L"ab\x00A5", L"ab\\", false, false},                    // as written: a blank follows
      {L"a\\b", L"a?b", true, false},                          // a backslash lost
      // A quote that ends the run: the closing quote, or an inner one.
      {L"ab\x00A5", L"ab\\", true, true},
      {L"a b\x00A5", L"a b\\", true, true},
      {L"\"a b\x00A5\"", L"\"a b\\\"", false, true},
      {L"x\x00A5\\\"y", L"x\\\\\"y", false, true},             // one run with the text's own
      {L"a\\\"b", L"a?\"b", false, true},                      // a backslash lost
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.otherwise, AnsiViewSplitsOtherwise(c.text, c.view, c.quoted)) << c.text;
  }
}

// The line that a program reading it in the ANSI code page gets: `line` with
// each character that the view of `tag` changes changed alike.
std::wstring LineView(std::wstring line, const std::wstring& tag, const std::wstring& view) {
  for (size_t i = 0; i < tag.size() && i < view.size(); ++i) {
    if (tag[i] == view[i]) continue;
    for (wchar_t& c : line) {
      if (c == tag[i]) c = view[i];
    }
  }
  return line;
}

TEST(MakeTagArgument, WritesTheTagAsOneArgumentOrRefusesIt) {
  struct Case {
    const wchar_t* tag;
    const wchar_t* view;
    bool made;
    const wchar_t* argument;
  };
  const Case cases[] = {
      {L"\"brand=ABCD lang=en\"", L"\"brand=ABCD lang=en\"", true, L"\"brand=ABCD lang=en\""},
      {L"a b", L"a b", true, L"\"a b\""},
      {L"x\x00A5\" -evil", L"x\x00A5\" -evil", true, L"\"x\x00A5\\\" -evil\""},
      {L"x\x00A5\" -evil", L"x\\\" -evil", false, L"x\x00A5\" -evil"},
      // Best-fit backslashes (932, 949) that no quote follows: as written.
      {L"price=\x00A5" L"100", L"price=\\100", true, L"price=\x00A5" L"100"},
      {L"price=\x20A9" L"100", L"price=\\100", true, L"price=\x20A9" L"100"},
      {L"ab\x00A5", L"ab\\", true, L"ab\x00A5"},
      {L"a\x00A5\\b c", L"a\\\\b c", true, L"\"a\x00A5\\b c\""},
      // One before the closing quote of ours, or before an inner quote.
      {L"a b\x00A5", L"a b\\", false, L"a b\x00A5"},
      {L"\"a b\x00A5\"", L"\"a b\\\"", false, L"\"a b\x00A5\""},
  };
  for (const Case& c : cases) {
    std::wstring tag = c.tag;
    EXPECT_EQ(c.made, MakeTagArgument(c.view, &tag)) << c.tag;
    EXPECT_EQ(c.argument, tag) << c.tag;
    // The system's own split of the line and of its view: a program that
    // reads the view gets the view of the same arguments exactly where the
    // tag is made. A refused tag, written either way, would not.
    std::wstring written = c.tag;
    if (!IsOneArgument(written)) QuoteArgument(&written);
    const std::wstring line = L"-extra " + written + L" -hidden";
    std::vector<std::wstring> expected = ReceivedArguments(line);
    for (std::wstring& argument : expected) argument = LineView(argument, c.tag, c.view);
    EXPECT_EQ(c.made, ReceivedArguments(LineView(line, c.tag, c.view)) == expected) << c.tag;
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
