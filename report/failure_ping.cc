#include "report/failure_ping.h"

#include <objbase.h>
#include <wchar.h>

#include "base/last_error.h"
#include "base/reg_key.h"
#include "base/scoped_handle.h"
#include "base/system_library.h"
#include "base/zero_initialized.h"
#include "report/report_host.h"
#include "report/report_ids.h"
#include "zorvan/product.h"

const wchar_t kUpdaterKeyName[] = L"HKLM\\Software\\Zorvan\\Zorvan Updater";
const wchar_t kHomePathValueName[] = L"home_path";

namespace {

constexpr wchar_t kBrandKey[] = L"brand=";

// Numbered inserts, each taken as a string and inserted unchanged.
constexpr wchar_t kQueryTemplate[] =
    L"?ci_app=%1&v=%2&old_v=%3&hl=%4&gl=%5&brand=%6&userid=%7";

// wvsprintfW writes at most 1024 characters, its terminator included.
constexpr size_t kFormatBufferSize = kMaxUrlLength + 1;

// GetGeoInfoW's answer for GEO_ISO2 fits with room to spare.
constexpr int kCountryBufferSize = 9;

// Null: CoCreateGuid. In .bss by name: with data sections it would take a
// .data section.
ZORVAN_ZERO_INITIALIZED GuidMaker g_guid_maker;

bool IsBrandCharacter(wchar_t c) {
  return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9') ||
         c == L'_';
}

// Decimal digits of a 16-bit port.
size_t DigitCount(uint16_t value) {
  size_t digits = 1;
  while (value >= 10) {
    value /= 10;
    ++digits;
  }
  return digits;
}

DWORD_PTR Insert(const wchar_t* text) { return reinterpret_cast<DWORD_PTR>(text); }

}  // namespace

std::wstring ExtractBrand(const wchar_t* command_line) {
  if (command_line == nullptr) return std::wstring();
  const wchar_t* found = ::wcsstr(command_line, kBrandKey);
  if (found == nullptr) return std::wstring();
  const wchar_t* begin = found + (sizeof(kBrandKey) / sizeof(kBrandKey[0]) - 1);
  const wchar_t* end = begin;
  while (IsBrandCharacter(*end)) ++end;
  return std::wstring(begin, end);
}

std::wstring GetReportPath() {
  std::wstring path;  // the home path first
  if (RegKey::HasValue(kUpdaterKeyName, kHomePathValueName)) {
    RegKey::GetValue(kUpdaterKeyName, kHomePathValueName, &path);  // empty on failure
  }
  if (!path.empty() && path.back() != L'/') path += L'/';
  path.insert(0, L"/");
  path.append(L"install");
  return path;
}

HRESULT GetUserCountryCodeWith(const GeoApi& api, std::wstring* country) {
  if (country == nullptr) return E_POINTER;
  wchar_t code[kCountryBufferSize] = {};
  int length = 0;
  if (api.get_user_geo_id != nullptr && api.get_geo_info != nullptr) {
    length = api.get_geo_info(api.get_user_geo_id(GEOCLASS_NATION), GEO_ISO2, code,
                              kCountryBufferSize, 0);
  } else {
    // A system without the calls answers as one whose lookup wrote nothing,
    // with the error GetProcAddress gave for the missing entry point.
    ::SetLastError(ERROR_PROC_NOT_FOUND);
  }
  if (length == 0) return HResultFromLastError();
  country->assign(code);
  return S_OK;
}

HRESULT GetUserCountryCode(std::wstring* country) {
  GeoApi api;
  api.get_user_geo_id = GetKernel32EntryAs<decltype(api.get_user_geo_id)>("GetUserGeoID");
  api.get_geo_info = GetKernel32EntryAs<decltype(api.get_geo_info)>("GetGeoInfoW");
  return GetUserCountryCodeWith(api, country);
}

HRESULT NewUserId(std::wstring* user_id) {
  GUID guid = {};
  const HRESULT hr = g_guid_maker != nullptr ? g_guid_maker(&guid) : ::CoCreateGuid(&guid);
  if (FAILED(hr)) {
    ProcessReportIds().Add(kUserIdGuidFailedReportId);
    return hr;
  }
  // The braced form, {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}, and its terminator.
  wchar_t text[39] = {};
  if (::StringFromGUID2(guid, text, 39) != 39) return E_UNEXPECTED;
  user_id->assign(text + 1, 36);
  return S_OK;
}

HRESULT BuildUrl(const wchar_t* host, uint16_t port, const wchar_t* path, std::wstring* url) {
  if (host == nullptr) host = L"";
  if (path == nullptr) path = L"";
  const wchar_t* scheme = port == 443 ? L"https://" : L"http://";
  const wchar_t* separator = path[0] == L'/' ? L"" : L"/";
  // wvsprintfW would cut a longer text without saying so; a cut URL would
  // send a wrong query, so a URL that does not fit is refused instead.
  const size_t length = ::wcslen(scheme) + ::wcslen(host) + 1 + DigitCount(port) +
                        ::wcslen(separator) + ::wcslen(path);
  if (length > kMaxUrlLength) return kUrlTooLong;
  // The text fits, so it is written whole; its length is the one measured
  // above (Wine's answer is the size of the buffer, not the length, when the
  // text fills it exactly).
  wchar_t buffer[kFormatBufferSize];
  ::wsprintfW(buffer, L"%s%s:%hu%s%s", scheme, host, port, separator, path);
  url->assign(buffer, length);
  return S_OK;
}

HRESULT BuildFailurePingUrlForBrand(const std::wstring& brand, uint32_t error_code,
                                    std::wstring* url) {
  // Neither result is looked at: a value that cannot be had is sent empty.
  std::wstring country;
  GetUserCountryCode(&country);
  if (!country.empty()) ::CharLowerBuffW(&country[0], static_cast<DWORD>(country.size()));
  std::wstring user_id;
  NewUserId(&user_id);

  const DWORD_PTR inserts[] = {Insert(ZORVAN_APP_NAME), Insert(ZORVAN_VERSION_TEXT),
                               Insert(L""),             Insert(L""),
                               Insert(country.c_str()), Insert(brand.c_str()),
                               Insert(user_id.c_str())};
  ScopedLocalMemory<wchar_t> query;
  if (::FormatMessageW(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ALLOCATE_BUFFER |
                           FORMAT_MESSAGE_ARGUMENT_ARRAY,
                       kQueryTemplate, 0, 0, reinterpret_cast<wchar_t*>(query.Receive()), 0,
                       reinterpret_cast<va_list*>(const_cast<DWORD_PTR*>(inserts))) == 0) {
    return HResultFromLastError();
  }
  wchar_t error_text[16];  // "&ec=" and at most 10 digits
  const int error_length =
      ::wsprintfW(error_text, L"&ec=%u", static_cast<unsigned>(error_code));

  std::wstring path = GetReportPath();
  path += query.Get();
  path.append(error_text, static_cast<size_t>(error_length));
  return BuildUrl(kReportHost, kReportPort, path.c_str(), url);
}

HRESULT BuildFailurePingUrl(const wchar_t* command_line, uint32_t error_code, std::wstring* url) {
  return BuildFailurePingUrlForBrand(ExtractBrand(command_line), error_code, url);
}

void SetGuidMakerForTesting(GuidMaker maker) { g_guid_maker = maker; }
