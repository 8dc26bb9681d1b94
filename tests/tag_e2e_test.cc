// Signed stubs run end to end under Wine: a copy tagged with the tag tool
// passes its tag to the inner setup, which (the sample payload's inner setup)
// writes down the command line it got.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/test_process.h"

#include <shellapi.h>

namespace {

constexpr DWORD kGuardMs = 120000;  // a hung run fails the test instead of blocking it

// The parameters each sample program was started with, one line per program:
// "role: parameters" (the quoted program path is cut off).
std::wstring StartedPrograms(const std::wstring& log) {
  std::wstring out;
  std::wstring role;
  size_t at = 0;
  while (at < log.size()) {
    size_t end = log.find(L"\r\n", at);
    if (end == std::wstring::npos) end = log.size();
    const std::wstring line = log.substr(at, end - at);
    at = end + 2;
    if (!line.empty() && line[0] == L'[') role = line.substr(1, line.size() - 2);
    const std::wstring key = L"  command line: ";
    if (line.compare(0, key.size(), key) != 0) continue;
    std::wstring command = line.substr(key.size());
    // ShellExecuteEx gives the programs "path" parameters.
    const size_t quote = command.find(L'"', 1);
    command = quote == std::wstring::npos ? command : command.substr(quote + 1);
    if (!command.empty() && command[0] == L' ') command.erase(0, 1);
    out += role + L": " + command + L"\n";
  }
  return out;
}

// Runs a stub of the local_report folder with the parameters and returns the
// programs it started ("role: parameters" lines, T for the scratch folder).
std::wstring RunStub(const std::wstring& stub, const std::wstring& parameters) {
  const std::wstring temp = MakeTempFolder(L"tag_e2e_");
  EXPECT_FALSE(temp.empty());
  if (temp.empty()) return L"";
  const std::wstring log = temp + L"programs.log";
  Program program;
  DWORD code = 1;
  EXPECT_TRUE(program.Start(LocalReportFolder() + stub, parameters,
                            {{L"ZORVAN_DEMO_LOG", log}, {L"TEMP", temp}, {L"TMP", temp}}));
  EXPECT_TRUE(program.Wait(kGuardMs, &code));
  EXPECT_EQ(0u, code);

  // The one scratch folder the run left behind stands for T.
  std::wstring started = StartedPrograms(FromUtf8(ReadFileBytes(log)));
  WIN32_FIND_DATAW found;
  HANDLE search = ::FindFirstFileW((temp + L"zup*").c_str(), &found);
  EXPECT_NE(INVALID_HANDLE_VALUE, search);
  if (search != INVALID_HANDLE_VALUE) {
    ::FindClose(search);
    const std::wstring folder = temp + found.cFileName;
    for (size_t at; (at = started.find(folder)) != std::wstring::npos;) {
      started.replace(at, folder.size(), L"T");
    }
  }
  RemoveTree(temp);
  return started;
}

TEST(SignedStub, PassesItsTagToTheInnerSetupUnlessTheCommandLineDecides) {
  const std::wstring tag = ZORVAN_TEST_TAG;
  struct Case {
    const wchar_t* stub;
    const wchar_t* parameters;
    std::wstring expected;  // with T for the scratch folder
  };
  const Case cases[] = {
      {L"ZorvanSetup-tagged.exe", L"",
       L"inner setup: -install -extra " + tag + L"\nupdater: -trampoline -t \"T\" -extra " + tag +
           L"\n"},
      {L"ZorvanSetup-tagged.exe", L"-hidden",
       L"inner setup: -install -hidden -extra " + tag + L"\nupdater: -trampoline -t \"T\" -extra " +
           tag + L" -hidden\n"},
      {L"ZorvanSetup-tagged.exe", L"-tag=brand=CMD",
       L"inner setup: -install -extra brand=CMD\nupdater: -trampoline -t \"T\" -extra brand=CMD\n"},
      {L"ZorvanSetup-tagged.exe", L"-au", L"inner setup: -install -silent  \n"},
      {L"ZorvanSetup-signed.exe", L"", L"inner setup: -install\nupdater: -trampoline -t \"T\"\n"},
      {L"ZorvanSetup.exe", L"", L"inner setup: -install\nupdater: -trampoline -t \"T\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::wstring(c.stub) + L" " + c.parameters);
    EXPECT_EQ(c.expected, RunStub(c.stub, c.parameters));
  }
}

// Signed copies whose tags were rewritten (written by
// tests/fixtures/make_hostile_tagged_stubs.py). A tag with control characters
// is dropped: the programs get lines without it, as for an unsigned stub.
TEST(SignedStub, RunsUntaggedWhenItsTagHoldsControlCharacters) {
  for (const wchar_t* label : {L"tab", L"control", L"escaped-tab"}) {
    const std::wstring stub = std::wstring(L"ZorvanSetup-hostile-") + label + L".exe";
    SCOPED_TRACE(stub);
    EXPECT_EQ(L"inner setup: -install\nupdater: -trampoline -t \"T\"\n", RunStub(stub, L""));
  }
  EXPECT_EQ(L"inner setup: -install -hidden\nupdater: -trampoline -t \"T\" -hidden\n",
            RunStub(L"ZorvanSetup-hostile-escaped-tab.exe", L"-hidden"));
}

// The arguments of a "role: parameters" line as the program splits them
// (CommandLineToArgvW, after a program name of its own).
std::vector<std::wstring> Arguments(const std::wstring& started, const std::wstring& role) {
  const std::wstring key = role + L": ";
  const size_t at = started.find(key);
  if (at == std::wstring::npos) return {};
  const size_t end = started.find(L'\n', at);
  const std::wstring parameters = started.substr(at + key.size(), end - at - key.size());
  return ReceivedArguments(parameters);
}

// Every other tag reaches both programs as exactly one argument: as written
// when it is one already, else quoted, its text whole. Neither a switch added
// through it nor the user's data lost.
TEST(SignedStub, PassesEveryOtherTagAsExactlyOneArgument) {
  struct Case {
    const wchar_t* label;
    std::wstring tag;       // as the programs must receive it
    std::wstring argument;  // as it stands on their lines
  };
  const Case cases[] = {
      {L"quoted-whole", L"brand=ABCD lang=en", L"\"brand=ABCD lang=en\""},
      {L"escaped-quoted-whole", L"a b", L"\"a b\""},
      {L"backslash-blank", L"brand=ABCD\\ -silent", L"\"brand=ABCD\\ -silent\""},
      {L"doubled-quotes", L"\"brand=\"\"ABCD -silent\"",
       L"\"\\\"brand=\\\"\\\"ABCD -silent\\\"\""},
      {L"escaped-quote", L"brand=ABCD\\\" -silent", L"\"brand=ABCD\\\\\\\" -silent\""},
      {L"escaped-blank", L"appname=Zorvan Updater&brand=ABCD",
       L"\"appname=Zorvan Updater&brand=ABCD\""},
  };
  for (const Case& c : cases) {
    const std::wstring stub = std::wstring(L"ZorvanSetup-hostile-") + c.label + L".exe";
    SCOPED_TRACE(stub);
    for (const wchar_t* parameters : {L"", L"-hidden"}) {
      const bool hidden = *parameters != L'\0';
      const std::wstring started = RunStub(stub, parameters);
      EXPECT_EQ(L"inner setup: -install" + std::wstring(hidden ? L" -hidden" : L"") +
                    L" -extra " + c.argument + L"\nupdater: -trampoline -t \"T\" -extra " +
                    c.argument + (hidden ? L" -hidden" : L"") + L"\n",
                started);
      std::vector<std::wstring> setup = {L"-install", L"-extra", c.tag};
      std::vector<std::wstring> updater = {L"-trampoline", L"-t", L"T", L"-extra", c.tag};
      if (hidden) {
        setup.insert(setup.begin() + 1, L"-hidden");
        updater.push_back(L"-hidden");
      }
      EXPECT_EQ(setup, Arguments(started, L"inner setup"));
      EXPECT_EQ(updater, Arguments(started, L"updater"));
    }
  }
}

// The yen sign is a letter of code page 1252 and the backslash's byte in 932:
// there a program that reads its line in the ANSI code page would find the
// quoted tag whose yen sign stands before a quote split in two, so the stub
// drops it and runs untagged. A yen sign that no quote follows becomes a
// backslash that splits nothing: that tag goes on in both. This test runs
// once more with LC_ALL=ja_JP.UTF-8 (tag_e2e_test_ja_JP), where Wine's ANSI
// code page is 932.
TEST(SignedStub, PassesAYenSignTagUnlessTheAnsiCodePageWouldSplitIt) {
  const std::wstring evil = L"\"brand=YEN\x00A5\\\" -evil\"";
  const std::wstring price = L"price=\x00A5" L"100";
  // The programs' lines with the argument, or untagged when it is empty.
  auto started = [](const std::wstring& argument) {
    const std::wstring extra = argument.empty() ? L"" : L" -extra " + argument;
    return L"inner setup: -install" + extra + L"\nupdater: -trampoline -t \"T\"" + extra + L"\n";
  };
  const struct {
    UINT code_page;
    const wchar_t* label;
    std::wstring expected;
  } cases[] = {
      {1252, L"escaped-yen", started(evil)},
      {932, L"escaped-yen", started(L"")},
      {1252, L"escaped-price-yen", started(price)},
      {932, L"escaped-price-yen", started(price)},
  };
  const UINT code_page = ::GetACP();
  int ran = 0;
  for (const auto& c : cases) {
    if (c.code_page != code_page) continue;
    ++ran;
    const std::wstring stub = std::wstring(L"ZorvanSetup-hostile-") + c.label + L".exe";
    SCOPED_TRACE(stub);
    const std::wstring got = RunStub(stub, L"");
    EXPECT_EQ(c.expected, got);
    if (c.label == std::wstring(L"escaped-price-yen")) {
      EXPECT_EQ((std::vector<std::wstring>{L"-install", L"-extra", price}),
                Arguments(got, L"inner setup"));
    }
  }
  EXPECT_EQ(2, ran) << "no cases for code page " << code_page;
}

}  // namespace
