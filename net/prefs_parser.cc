#include "net/prefs_parser.h"

#include <cerrno>
#include <cwchar>

#include "net/re.h"

namespace quelm {

namespace {

// The pieces of every pattern, each ended by a NUL: the frame before the
// preference name, between name and value, after the value; the two values
// (a quoted string, digits); then the names in pattern order. The patterns
// whose bit is set in kQuotedValues take the quoted string.
const wchar_t kPatternPieces[] =
    LR"re(^\b*user_pref\b*\(\b*\"network\.proxy\.)re" L"\0"
    LR"re(\"\b*,\b*{)re" L"\0"
    LR"re(}\))re" L"\0"
    LR"re(\q)re" L"\0"
    LR"re(\d+)re" L"\0"
    L"type\0autoconfig_url\0http\0http_port\0ssl\0ssl_port";
enum Piece { kHead, kMiddle, kTail, kQuotedValue, kDigitsValue, kFirstName };
constexpr unsigned kQuotedValues = 1u << 1 | 1u << 2 | 1u << 4;

// Appends piece `n` with its NUL at `at`; returns the position of that NUL.
wchar_t* Put(wchar_t* at, int n) {
  const wchar_t* piece = kPatternPieces;
  for (; n > 0; --n) piece += std::wcslen(piece) + 1;
  while ((*at = *piece++) != L'\0') ++at;
  return at;
}

}  // namespace

void BuildPrefsPattern(int index, wchar_t* pattern) {
  wchar_t* at = Put(pattern, kHead);
  at = Put(at, kFirstName + index);
  at = Put(at, kMiddle);
  at = Put(at, (kQuotedValues >> index & 1u) != 0 ? kQuotedValue : kDigitsValue);
  Put(at, kTail);
}

void ParsePrefsLine(const char* line, std::wstring* type, std::wstring* auto_config_url,
                    std::wstring* http_host, std::wstring* http_port, std::wstring* ssl_host,
                    std::wstring* ssl_port) {
  std::wstring text;
  if (!AnsiToWide(line, &text)) return;
  std::wstring* const outputs[kPrefsPatternCount] = {type,      auto_config_url, http_host,
                                                     http_port, ssl_host,        ssl_port};
  for (int i = 0; i < kPrefsPatternCount; ++i) {
    wchar_t text_pattern[kPrefsPatternUnits];
    BuildPrefsPattern(i, text_pattern);
    const AtlRE pattern(text_pattern);
    if (RE::PartialMatch(text.c_str(), pattern, outputs[i])) return;
  }
}

void UnquoteString(std::wstring* text) {
  const size_t length = text->size();
  if (length > 1 && (*text)[0] == L'"' && (*text)[length - 1] == L'"') {
    text->assign(text->data() + 1, length - 2);  // assign copes with its own text
  }
}

bool StringToDecimalInt(const wchar_t* text, int32_t* value) {
  wchar_t* end = nullptr;
  errno = 0;
  const long number = std::wcstol(text, &end, 10);
  if (errno == ERANGE || number < INT32_MIN || number > INT32_MAX) return false;
  if (end == text || *end != 0) return false;
  *value = static_cast<int32_t>(number);
  return true;
}

}  // namespace quelm
