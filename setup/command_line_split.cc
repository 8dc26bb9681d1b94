#include "setup/command_line_split.h"

#ifdef _WIN32  // the build machine's fuzzer links the library's own instances
#endif

std::vector<std::wstring> SplitCommandLine(const wchar_t* command_line) {
  std::vector<std::wstring> tokens;
  if (!command_line) return tokens;
  // Every character between two separators stays in the token, so a token
  // is the text from its first character up to the separator.
  const wchar_t* start = command_line;
  bool quoted = false;
  for (const wchar_t* p = command_line;; ++p) {
    const wchar_t c = *p;
    if (c == L'\\' && p[1] != L'\0') {
      ++p;
      continue;
    }
    if (c == L'\0' || (c == L' ' && !quoted)) {
      if (p != start) tokens.emplace_back(start, p);
      if (c == L'\0') break;
      start = p + 1;
      continue;
    }
    if (c == L'"') quoted = !quoted;
  }
  return tokens;
}

bool IsPlainArgument(const std::wstring& text) {
  if (text.empty()) return false;
  for (const wchar_t c : text) {
    // C0 and C1 controls, DEL, blank, tab (a control) and double quote.
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == L' ' || c == L'"') return false;
  }
  return true;
}
