#include "net/prefs_parser.h"

#include <cerrno>
#include <cwchar>

#include "net/re.h"

namespace quelm {

const wchar_t* const kPrefsPatterns[kPrefsPatternCount] = {
    LR"re(^\b*user_pref\b*\(\b*\"network\.proxy\.type\"\b*,\b*{\d+}\))re",
    LR"re(^\b*user_pref\b*\(\b*\"network\.proxy\.autoconfig_url\"\b*,\b*{\q}\))re",
    LR"re(^\b*user_pref\b*\(\b*\"network\.proxy\.http\"\b*,\b*{\q}\))re",
    LR"re(^\b*user_pref\b*\(\b*\"network\.proxy\.http_port\"\b*,\b*{\d+}\))re",
    LR"re(^\b*user_pref\b*\(\b*\"network\.proxy\.ssl\"\b*,\b*{\q}\))re",
    LR"re(^\b*user_pref\b*\(\b*\"network\.proxy\.ssl_port\"\b*,\b*{\d+}\))re",
};

void ParsePrefsLine(const char* line, std::wstring* type, std::wstring* auto_config_url,
                    std::wstring* http_host, std::wstring* http_port, std::wstring* ssl_host,
                    std::wstring* ssl_port) {
  std::wstring text;
  if (!AnsiToWide(line, &text)) return;
  std::wstring* const outputs[kPrefsPatternCount] = {type,      auto_config_url, http_host,
                                                     http_port, ssl_host,        ssl_port};
  for (int i = 0; i < kPrefsPatternCount; ++i) {
    const AtlRE pattern(kPrefsPatterns[i]);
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
