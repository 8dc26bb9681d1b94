#include "setup/command_line_split.h"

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

bool HasControlCharacter(const std::wstring& text) {
  for (const wchar_t c : text) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
  }
  return false;
}

namespace {

bool IsSeparator(wchar_t c) { return c == L' ' || c == L'\t'; }

// The characters that split or group wherever they stand; a backslash counts
// only in a run that a quote ends.
bool IsSeparatorOrQuote(wchar_t c) { return IsSeparator(c) || c == L'"'; }

}  // namespace

bool IsOneArgument(const std::wstring& text) {
  bool quoted = false;
  size_t backslashes = 0;  // the run of backslashes just read
  for (size_t i = 0; i < text.size(); ++i) {
    const wchar_t c = text[i];
    if (c == L'"' && backslashes % 2 == 0) {
      // Inside quotes the C runtime reads "" as a quote and stays inside,
      // CommandLineToArgvW reads a quote and leaves.
      if (quoted && i + 1 < text.size() && text[i + 1] == L'"') return false;
      quoted = !quoted;
    } else if (IsSeparator(c) && !quoted) {
      return false;
    }
    backslashes = c == L'\\' ? backslashes + 1 : 0;
  }
  return !text.empty() && !quoted;
}

bool AnsiViewSplitsOtherwise(const std::wstring& text, const std::wstring& ansi_view,
                             bool quoted) {
  if (ansi_view.size() != text.size()) return true;
  // Read from the end, so that each character knows whether a quote ends the
  // run of backslashes it would belong to (in the text or in the view); for
  // quoted text the closing quote ends the last run.
  bool quote_follows = quoted;
  for (size_t i = text.size(); i-- > 0;) {
    const wchar_t c = text[i];
    const wchar_t v = ansi_view[i];
    const bool backslash = c == L'\\' || v == L'\\';
    if (c != v &&
        (IsSeparatorOrQuote(c) || IsSeparatorOrQuote(v) || (backslash && quote_follows))) {
      return true;
    }
    quote_follows = c == L'"' || (backslash && quote_follows);
  }
  return false;
}

bool MakeTagArgument(const std::wstring& ansi_view, std::wstring* tag) {
  const bool quoted = !IsOneArgument(*tag);
  if (AnsiViewSplitsOtherwise(*tag, ansi_view, quoted)) return false;
  if (quoted) QuoteArgument(tag);
  return true;
}

void QuoteArgument(std::wstring* text) {
  std::wstring quoted(1, L'"');
  size_t backslashes = 0;  // the run of backslashes just copied
  for (const wchar_t c : *text) {
    if (c == L'\\') {
      ++backslashes;
    } else {
      // The run before an inner quote doubled, plus one for the quote.
      if (c == L'"') quoted.append(backslashes + 1, L'\\');
      backslashes = 0;
    }
    quoted += c;
  }
  quoted.append(backslashes, L'\\');  // the run before the closing quote doubled
  quoted += L'"';
  text->swap(quoted);
}
