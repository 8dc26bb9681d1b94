#include "setup/command_line_split.h"

std::vector<std::wstring> SplitCommandLine(const wchar_t* command_line) {
  std::vector<std::wstring> tokens;
  if (!command_line) return tokens;
  std::wstring token;
  bool quoted = false;
  for (const wchar_t* p = command_line;; ++p) {
    const wchar_t c = *p;
    if (c == L'\\' && p[1] != L'\0') {
      token += c;
      token += *++p;
      continue;
    }
    if (c == L'\0' || (c == L' ' && !quoted)) {
      if (!token.empty()) tokens.push_back(token);
      token.clear();
      if (c == L'\0') break;
      continue;
    }
    if (c == L'"') quoted = !quoted;
    token += c;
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
