// libFuzzer entry for SplitCommandLine, built on the build machine by
// scripts/fuzz. Checks that a split never loses or invents characters: the
// tokens, in order, with the blanks between them give back the whole line; no
// token is empty; every blank inside a token is escaped or quoted; and a
// token split on its own gives itself.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "setup/command_line_split.h"
#include "fuzz/fuzz_text.h"

namespace {

// Whether every blank in token is behind a backslash or between double quotes
// opened in the token (quoting starts off at each token: a token only ends at
// a blank outside quotes).
bool BlanksAreQuotedOrEscaped(const std::wstring& token) {
  bool quoted = false;
  for (size_t i = 0; i < token.size(); ++i) {
    if (token[i] == L'\\') {
      ++i;  // the escaped character, if any, is ordinary
      continue;
    }
    if (token[i] == L'"') quoted = !quoted;
    if (token[i] == L' ' && !quoted) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::wstring line = FuzzText(data, size);
  const std::vector<std::wstring> tokens = SplitCommandLine(line.c_str());

  size_t at = 0;
  for (size_t t = 0; t < tokens.size(); ++t) {
    const std::wstring& token = tokens[t];
    if (token.empty()) __builtin_trap();
    // Only blanks separate tokens, and at least one stands between two.
    const size_t blanks_from = at;
    while (at < line.size() && line[at] == L' ') ++at;
    if (t > 0 && at == blanks_from) __builtin_trap();
    if (line.compare(at, token.size(), token) != 0) __builtin_trap();
    at += token.size();
    if (!BlanksAreQuotedOrEscaped(token)) __builtin_trap();
    // The last token, ending at the end of the line, may end in a lone
    // backslash or an open quote; split alone it still gives itself.
    const std::vector<std::wstring> again = SplitCommandLine(token.c_str());
    if (again.size() != 1 || again[0] != token) __builtin_trap();
  }
  // Behind the last token only blanks are left.
  for (; at < line.size(); ++at) {
    if (line[at] != L' ') __builtin_trap();
  }
  if (SplitCommandLine(nullptr).size() != 0) __builtin_trap();
  return 0;
}
