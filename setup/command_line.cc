#include "setup/command_line.h"

#include <shlwapi.h>

const wchar_t kEscapedTagMarker[] = L"{ESC}";

namespace {

constexpr size_t kMarkerLength = 5;
constexpr DWORD kUnescapeBufferUnits = 2085;

}  // namespace

wchar_t ToLowerChar(wchar_t c) {
  if (c < 0x80) return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c + 0x20) : c;
  // CharLower takes a single character in the low word of its argument.
  return static_cast<wchar_t>(reinterpret_cast<UINT_PTR>(
      ::CharLowerW(reinterpret_cast<LPWSTR>(static_cast<UINT_PTR>(c)))));
}

bool StartsWith(const wchar_t* text, const wchar_t* prefix, bool ignore_case) {
  for (;; ++text, ++prefix) {
    if (*text == L'\0') return *prefix == L'\0';
    if (*prefix == L'\0') return true;
    wchar_t a = *text;
    wchar_t b = *prefix;
    if (ignore_case) {
      a = ToLowerChar(a);
      b = ToLowerChar(b);
    }
    if (a != b) return false;
  }
}

HRESULT UnescapeTag(std::wstring* tag) {
  if (tag->size() < kMarkerLength) return E_INVALIDARG;
  // UrlUnescape writes into the buffer and needs a writable source.
  std::wstring escaped = tag->substr(kMarkerLength);
  std::wstring buffer(kUnescapeBufferUnits, L'\0');
  DWORD units = kUnescapeBufferUnits;
  const HRESULT hr = ::UrlUnescapeW(&escaped[0], &buffer[0], &units, 0);
  if (FAILED(hr)) return hr;
  buffer.resize(wcslen(buffer.c_str()));
  *tag = buffer;
  return S_OK;
}

bool ApplySwitches(const std::vector<std::wstring>& tokens, Switches* switches) {
  for (const std::wstring& token : tokens) {
    if (token == L"-hidden") {
      switches->hidden = true;
    } else if (token == L"-minimum_ui") {
      switches->minimum_ui = true;
    } else if (token == L"-au") {
      switches->au = true;
    } else if (StartsWith(token.c_str(), L"-tag=", true)) {
      switches->tag = token.substr(5);
    } else {
      return false;
    }
  }
  return true;
}
