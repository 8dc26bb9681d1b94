// libFuzzer entry for the way the stub passes a tag on, built on the build
// machine by scripts/fuzz. MakeTagArgument writes the tag as one argument of
// the command lines that the stub builds for the inner setup and the updater,
// or refuses it, given the tag's ANSI view in a modelled code page. Those
// lines are split the way the receiving programs split them: by
// CommandLineToArgvW and by the C runtime, from the line in UTF-16 and from
// its ANSI view. For every accepted tag, both readers must find exactly one
// argument at its place, the same one; the text of the tag itself when it
// had to be quoted; and the ANSI view of each line must split into the ANSI
// views of the same arguments. A tag that is one argument already goes on as
// written, and the stub's own split keeps it in one token as well.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "setup/command_line_split.h"
#include "fuzz/fuzz_text.h"

namespace {

bool IsSeparator(wchar_t c) { return c == L' ' || c == L'\t'; }

// The two ways Windows programs split a command line into argv, written here
// from their documented and observed rules as references independent of the
// code under test. Both:
// - the program name ends at the next double quote when it begins with one,
//   else at the first blank or tab; backslashes in it are literal;
// - after it, blanks and tabs outside quotes separate arguments;
// - 2n backslashes followed by a double quote give n backslashes and the quote
//   opens or closes quoting; 2n + 1 backslashes followed by a double quote
//   give n backslashes and a literal quote; backslashes not followed by a
//   quote are literal.
// They part on quotes that follow one another:
// - kCRuntime (the C runtime since 2008): inside quotes, a doubled double
//   quote gives one literal quote and quoting goes on;
// - kShell (CommandLineToArgvW): a run of quotes counts up, every third gives
//   a literal quote and ends quoting, and a count of two ends it as well.
enum class Reader { kCRuntime, kShell };

std::vector<std::wstring> ReferenceArgv(const std::wstring& line, Reader reader) {
  std::vector<std::wstring> argv;
  size_t i = 0;
  std::wstring program;
  if (i < line.size() && line[i] == L'"') {
    for (++i; i < line.size() && line[i] != L'"'; ++i) program += line[i];
    if (i < line.size()) ++i;
  } else {
    for (; i < line.size() && !IsSeparator(line[i]); ++i) program += line[i];
  }
  argv.push_back(program);
  for (;;) {
    while (i < line.size() && IsSeparator(line[i])) ++i;
    if (i >= line.size()) break;
    std::wstring arg;
    int quotes = 0;  // kShell: the count of the current run; odd is quoted
    bool quoted = false;
    while (i < line.size()) {
      const wchar_t c = line[i];
      if (c == L'\\') {
        size_t n = 0;
        while (i < line.size() && line[i] == L'\\') ++n, ++i;
        if (i < line.size() && line[i] == L'"') {
          arg.append(n / 2, L'\\');
          if (n % 2 == 1) {
            arg += L'"';
            ++i;
            if (reader == Reader::kShell) {
              // The run of quotes behind a literal one counts on from the
              // quoting state.
              for (; i < line.size() && line[i] == L'"'; ++i) {
                if (++quotes == 3) arg += L'"', quotes = 0;
              }
              if (quotes == 2) quotes = 0;
            }
          }
          // An even count leaves the quote to the next round.
        } else {
          arg.append(n, L'\\');
        }
        continue;
      }
      if (c == L'"') {
        ++i;
        if (reader == Reader::kCRuntime) {
          if (quoted && i < line.size() && line[i] == L'"') {
            arg += L'"';
            ++i;
          } else {
            quoted = !quoted;
          }
        } else {
          ++quotes;
          for (; i < line.size() && line[i] == L'"'; ++i) {
            if (++quotes == 3) arg += L'"', quotes = 0;
          }
          if (quotes == 2) quotes = 0;
        }
        continue;
      }
      const bool inside = reader == Reader::kCRuntime ? quoted : quotes != 0;
      if (IsSeparator(c) && !inside) break;
      arg += c;
      ++i;
    }
    argv.push_back(arg);
  }
  return argv;
}

// Two modelled code pages with best fit, after the system's tables: one
// like 1252 (fullwidth and other look-alike quotes, backslashes and blanks
// become the ASCII ones, a white circle a tab as in 874, every other
// character above 0xFF '?'), one like 932 (the yen sign is the backslash's
// byte; the rest stays).
enum class CodePage { k1252, k932 };

wchar_t BestFit(CodePage page, wchar_t c) {
  if (c < 0x80) return c;
  if (page == CodePage::k932) return c == 0x00A5 ? L'\\' : c;
  switch (c) {
    case 0xFF02: case 0x02BA: case 0x030E: return L'"';
    case 0xFF3C: case 0x2216: return L'\\';
    case 0x3000: return L' ';
    case 0x25CB: return L'\t';
    default: break;
  }
  if (c >= 0x2000 && c <= 0x2006) return L' ';
  return c <= 0xFF ? c : L'?';
}

std::wstring View(CodePage page, const std::wstring& text) {
  std::wstring view = text;
  for (wchar_t& c : view) c = BestFit(page, c);
  return view;
}

void Trap(bool failed) {
  if (failed) __builtin_trap();
}

// The line must split into `expected` for both readers, in UTF-16 and in the
// ANSI view.
void ExpectArgv(CodePage page, const std::wstring& line,
                const std::vector<std::wstring>& expected) {
  std::vector<std::wstring> expected_view;
  for (const std::wstring& arg : expected) expected_view.push_back(View(page, arg));
  for (const Reader reader : {Reader::kCRuntime, Reader::kShell}) {
    Trap(ReferenceArgv(line, reader) != expected);
    Trap(ReferenceArgv(View(page, line), reader) != expected_view);
  }
}

// Whether both readers read the line's view as the views of the arguments
// they read from the line itself.
bool ViewSplitsAlike(CodePage page, const std::wstring& line) {
  for (const Reader reader : {Reader::kCRuntime, Reader::kShell}) {
    std::vector<std::wstring> expected_view;
    for (const std::wstring& arg : ReferenceArgv(line, reader)) {
      expected_view.push_back(View(page, arg));
    }
    if (ReferenceArgv(View(page, line), reader) != expected_view) return false;
  }
  return true;
}

void CheckIn(CodePage page, const std::wstring& tag) {
  std::wstring argument = tag;
  const std::wstring view = View(page, tag);
  if (!MakeTagArgument(view, &argument)) {
    Trap(argument != tag);
    // Refused only where the view moved a quote, blank or tab, or a
    // backslash that a quote follows, of the tag as it would be written.
    const bool quoted = !IsOneArgument(tag);
    Trap(!AnsiViewSplitsOtherwise(tag, view, quoted));
    // Where it moved backslashes alone, the drop was needed: with the tag
    // written as it would be, at the end of a line or before a switch, the
    // view of one of the lines splits otherwise. Not always where the written
    // tag has quotes side by side: there a run that the view made one longer
    // can end in a quote that both readers take as literal ("" inside quotes),
    // and the rule does not look that far.
    for (size_t i = 0; i < tag.size(); ++i) {
      if (tag[i] != view[i] && view[i] != L'\\') return;
    }
    if (quoted) QuoteArgument(&argument);
    if (argument.find(L"\"\"") != std::wstring::npos) return;
    const std::wstring line = L"\"C:\\Temp\\Zorvan 1\\ZorvanUpdaterSetup.exe\" -extra " + argument;
    Trap(ViewSplitsAlike(page, line) && ViewSplitsAlike(page, line + L" -hidden"));
    return;
  }
  // As written exactly when it is one argument already; the text whole when
  // quoted.
  const bool as_written = IsOneArgument(tag);
  Trap(as_written != (argument == tag));
  const std::wstring program = L"\"C:\\Temp\\Zorvan 1\\ZorvanUpdaterSetup.exe\"";
  const std::wstring program_name = L"C:\\Temp\\Zorvan 1\\ZorvanUpdaterSetup.exe";
  const std::vector<std::wstring> alone =
      ReferenceArgv(program + L" " + argument, Reader::kCRuntime);
  Trap(alone.size() != 2);
  const std::wstring received = alone.back();
  if (!as_written) Trap(received != tag);

  // The inner setup's lines, with and without -hidden.
  ExpectArgv(page, program + L" -install -extra " + argument,
             {program_name, L"-install", L"-extra", received});
  ExpectArgv(page, program + L" -install -hidden -extra " + argument,
             {program_name, L"-install", L"-hidden", L"-extra", received});
  // The updater's lines: the report run and the follow-up run.
  ExpectArgv(page, program + L" -call -extra " + argument + L" -error -2143158244",
             {program_name, L"-call", L"-extra", received, L"-error", L"-2143158244"});
  ExpectArgv(page,
             program + L" -trampoline -t \"C:\\Temp\\Zorvan 1\" -extra " + argument + L" -hidden",
             {program_name, L"-trampoline", L"-t", L"C:\\Temp\\Zorvan 1", L"-extra", received,
              L"-hidden"});
  // The tag at the very end of a line, where a trailing backslash would
  // matter if a quote followed.
  ExpectArgv(page, program + L" " + argument, {program_name, received});

  // The stub's own split keeps the argument in one token too, as the last
  // -tag= value (not followed by another token: a backslash at the end of an
  // unquoted tag would escape the blank behind it under the stub's own rule).
  const std::vector<std::wstring> own = SplitCommandLine((L"-hidden -tag=" + argument).c_str());
  Trap(own.size() != 2 || own[0] != L"-hidden" || own[1] != L"-tag=" + argument);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::wstring tag = FuzzText(data, size);
  if (tag.empty()) return 0;  // no tag
  CheckIn(CodePage::k1252, tag);
  CheckIn(CodePage::k932, tag);
  return 0;
}
