// libFuzzer entry for the way the stub passes an image tag on, built on the
// build machine by scripts/fuzz. A tag without control characters is quoted
// with QuoteArgument and placed on the command lines that the stub builds for
// the inner setup and the updater, and those are split the way the receiving
// programs split them (CommandLineToArgvW and the C runtime): the tag must
// come back as exactly one argument, unchanged, at its place. A tag that is
// one argument already must not be touched, and the stub's own split must
// keep the quoted tag in one token as well.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "setup/command_line_split.h"
#include "fuzz/fuzz_text.h"

namespace {

bool IsSeparator(wchar_t c) { return c == L' ' || c == L'\t'; }

// The Windows way of splitting a command line into argv, written here from the
// documented rules as a reference independent of the code under test:
// - the program name ends at the next double quote when it begins with one,
//   else at the first blank or tab; backslashes in it are literal;
// - after it, blanks and tabs outside quotes separate arguments;
// - 2n backslashes followed by a double quote give n backslashes and the quote
//   opens or closes quoting; 2n + 1 backslashes followed by a double quote
//   give n backslashes and a literal quote; backslashes not followed by a
//   quote are literal;
// - inside quotes, a doubled double quote gives one literal quote (the C
//   runtime's rule since 2008; CommandLineToArgvW ends quoting there instead;
//   the two agree on every line without quotes in its arguments).
std::vector<std::wstring> ReferenceArgv(const std::wstring& line) {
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
          }
          // An even count leaves the quote to the next round.
        } else {
          arg.append(n, L'\\');
        }
        continue;
      }
      if (c == L'"') {
        if (quoted && i + 1 < line.size() && line[i + 1] == L'"') {
          arg += L'"';
          i += 2;
          continue;
        }
        quoted = !quoted;
        ++i;
        continue;
      }
      if (IsSeparator(c) && !quoted) break;
      arg += c;
      ++i;
    }
    argv.push_back(arg);
  }
  return argv;
}

void ExpectArgv(const std::wstring& line, const std::vector<std::wstring>& expected) {
  if (ReferenceArgv(line) != expected) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::wstring tag = FuzzText(data, size);
  if (tag.empty() || HasControlCharacter(tag)) return 0;  // no tag, or one that is refused
  for (const wchar_t c : tag) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) __builtin_trap();
  }

  std::wstring argument = tag;
  QuoteArgument(&argument);
  // Text without blanks, tabs and quotes goes on as it is.
  bool plain = true;
  for (const wchar_t c : tag) plain = plain && c != L' ' && c != L'\t' && c != L'"';
  if (plain != (argument == tag)) __builtin_trap();

  const std::wstring program = L"\"C:\\Temp\\Zorvan 1\\ZorvanUpdaterSetup.exe\"";
  const std::wstring program_name = L"C:\\Temp\\Zorvan 1\\ZorvanUpdaterSetup.exe";
  // The inner setup's lines, with and without -hidden.
  ExpectArgv(program + L" -install -extra " + argument,
             {program_name, L"-install", L"-extra", tag});
  ExpectArgv(program + L" -install -hidden -extra " + argument,
             {program_name, L"-install", L"-hidden", L"-extra", tag});
  // The updater's lines: the report run and the follow-up run.
  ExpectArgv(program + L" -call -extra " + argument + L" -error -2143158244",
             {program_name, L"-call", L"-extra", tag, L"-error", L"-2143158244"});
  ExpectArgv(program + L" -trampoline -t \"C:\\Temp\\Zorvan 1\" -extra " + argument + L" -hidden",
             {program_name, L"-trampoline", L"-t", L"C:\\Temp\\Zorvan 1", L"-extra", tag,
              L"-hidden"});
  // The tag at the very end of a line, where a trailing backslash would
  // matter if a quote followed.
  ExpectArgv(program + L" " + argument, {program_name, tag});

  // The stub's own split keeps the quoted tag in one token too, as the last
  // -tag= value (not followed by another token: a backslash at the end of an
  // unquoted tag would escape the blank behind it under the stub's own rule).
  const std::vector<std::wstring> own = SplitCommandLine((L"-hidden -tag=" + argument).c_str());
  if (own.size() != 2 || own[0] != L"-hidden" || own[1] != L"-tag=" + argument) __builtin_trap();
  return 0;
}
