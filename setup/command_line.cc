#include "setup/command_line.h"

#include <shlwapi.h>


const wchar_t kEscapedTagMarker[] = L"{ESC}";
const wchar_t kHiddenSwitch[] = L" -hidden";
const wchar_t kMinimumUiSwitch[] = L" -minimum_ui";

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
  // The source is the tag's own text behind the marker (up to its first NUL);
  // without URL_UNESCAPE_INPLACE the call only reads it.
  wchar_t buffer[kUnescapeBufferUnits] = {};
  DWORD units = kUnescapeBufferUnits;
  const HRESULT hr = ::UrlUnescapeW(&(*tag)[kMarkerLength], buffer, &units, 0);
  if (FAILED(hr)) return hr;
  tag->assign(buffer);  // up to the first NUL
  return S_OK;
}

namespace {

// The switches that set a flag, each matched as the whole token.
struct FlagSwitch {
  const wchar_t* name;
  bool Switches::*flag;
};
const FlagSwitch kFlagSwitches[] = {
    {kHiddenSwitch + 1, &Switches::hidden},
    {kMinimumUiSwitch + 1, &Switches::minimum_ui},
    {L"-au", &Switches::au},
};

constexpr size_t kTagSwitchLength = 5;  // "-tag="

// Applies one token; false when it is no switch.
bool ApplySwitch(const std::wstring& token, Switches* switches) {
  for (const FlagSwitch& s : kFlagSwitches) {
    const size_t length = wcslen(s.name);
    if (token.size() == length && memcmp(token.data(), s.name, length * sizeof(wchar_t)) == 0) {
      switches->*s.flag = true;
      return true;
    }
  }
  if (!StartsWith(token.c_str(), L"-tag=", true)) return false;
  switches->tag.assign(token.c_str() + kTagSwitchLength, token.size() - kTagSwitchLength);
  return true;
}

}  // namespace

bool ApplySwitches(const std::vector<std::wstring>& tokens, Switches* switches) {
  for (const std::wstring& token : tokens) {
    if (!ApplySwitch(token, switches)) return false;
  }
  return true;
}
