/*
 * Turns the proxy preferences of the default Firefox profile into a ProxyConfig. Detect locates
 * the profile, takes the write time of its prefs.js and either copies the cached result or calls
 * ParsePrefsFile, which collects the preference texts line by line, reads the type as bits and
 * hands hosts and ports to BuildProxyList. The cached name, path, time and configuration belong
 * together and change only after a successful parse. They are used without a lock, so calls on one
 * detector must not overlap.
 */
#include "net/firefox_proxy_detector.h"

#include <cstring>
#include <utility>

#include "base/last_error.h"
#include "base/user_context.h"
#include "net/firefox_profile.h"
#include "net/line_reader.h"
#include "net/prefs_parser.h"

namespace quelm {

namespace {

bool IsPortText(const std::wstring& text) {
  int32_t port = 0;
  // Leading zeros are accepted, so "08080" passes as 8080, while "0" and "70000" fail the range.
  return StringToDecimalInt(text.c_str(), &port) && port >= 1 && port <= 65535;
}

// Appends "SCHEME=HOST" and ":PORT" when the port text is not empty; the
// host without one pair of enclosing double quotes (as UnquoteString).
void AppendProxy(const wchar_t* scheme, const std::wstring& host, const std::wstring& port,
                 std::wstring* list) {
  const wchar_t* host_text = host.data();
  size_t host_length = host.size();
  // The length test keeps a lone quote from counting as both ends, which would make the
  // subtraction below wrap around.
  if (host_length > 1 && host_text[0] == L'"' && host_text[host_length - 1] == L'"') {
    ++host_text;
    host_length -= 2;
  }
  // Tested after unquoting and before the separator, so a host of just two quotes adds neither an
  // entry nor a stray semicolon, and its port is dropped too.
  if (host_length == 0) return;
  if (!list->empty()) list->append(L";");
  list->append(scheme);
  list->append(host_text, host_length);
  if (!port.empty()) {
    list->append(L":");
    list->append(port.data(), port.size());
  }
}

}  // namespace

FirefoxProxyDetector::FirefoxProxyDetector() : FirefoxProxyDetector(IsRunningAsSystem) {}

FirefoxProxyDetector::FirefoxProxyDetector(bool (*is_running_as_system)())
    : is_running_as_system_(is_running_as_system), cached_config_(new ProxyConfig) {}

FirefoxProxyDetector::~FirefoxProxyDetector() = default;

HRESULT FirefoxProxyDetector::Detect(ProxyConfig* config) {
  if (is_running_as_system_()) return E_FAIL;
  std::wstring name;
  std::wstring path;
  HRESULT hr = GetFirefoxDefaultProfile(&name, &path);
  if (FAILED(hr)) return hr;
  path += L"\\prefs.js";
  FILETIME file_time = {};
  int64_t time = 0;
  // A failure here is not returned: the time stays 0, which bypasses the cache, and opening the
  // file in ParsePrefsFile decides the result.
  if (SUCCEEDED(GetFileLastWriteTime(path.c_str(), &file_time))) {
    // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    time = (static_cast<int64_t>(file_time.dwHighDateTime) << 32) | file_time.dwLowDateTime;
  }
  if (time != 0 && time == cached_prefs_time_ &&
      ::lstrcmpiW(name.c_str(), cached_profile_name_.c_str()) == 0 &&
      ::lstrcmpiW(path.c_str(), cached_prefs_path_.c_str()) == 0) {
    *config = *cached_config_;
    return S_OK;
  }
  hr = ParsePrefsFile(config, path.c_str());
  // The time was read before the parse, so if the file changes in between, the stored time is the
  // older one and the next call parses again.
  if (SUCCEEDED(hr) && time != 0) {
    cached_profile_name_ = name;
    cached_prefs_path_ = path;
    cached_prefs_time_ = time;
    *cached_config_ = *config;
  }
  return hr;
}

HRESULT ParsePrefsFile(ProxyConfig* config, const wchar_t* path) {
  // Every field back to its default (what assigning ProxyConfig() does,
  // without the temporary), the source named.
  config->source.assign(L"FireFox");
  config->auto_detect = false;
  config->auto_config_url.clear();
  config->proxy.clear();
  config->proxy_bypass.clear();
  // The captures, in the order of the patterns.
  enum { kType, kUrl, kHttpHost, kHttpPort, kSslHost, kSslPort };
  std::wstring values[kPrefsPatternCount];
  {
    LineReader reader;
    const HRESULT hr = reader.Open(path);
    if (FAILED(hr)) return hr;
    char line[kLineBufferBytes];
    while (SUCCEEDED(reader.ReadLine(line))) {
      if (std::strstr(line, "network.proxy.")) {
        ParsePrefsLine(line, &values[kType], &values[kUrl], &values[kHttpHost],
                       &values[kHttpPort], &values[kSslHost], &values[kSslPort]);
      }
    }
  }
  if (values[kType].empty()) return S_OK;  // a direct connection
  int32_t bits = 0;
  // By now the configuration is already reset, so a failure from here on leaves the caller's old
  // settings gone.
  if (!StringToDecimalInt(values[kType].c_str(), &bits)) return E_UNEXPECTED;
  if (bits & 4) config->auto_detect = true;
  if ((bits & 2) && !values[kUrl].empty()) {
    UnquoteString(&values[kUrl]);
    config->auto_config_url = values[kUrl];
  }
  // Ports are checked only past this point: type 6 (4 + 2) succeeds even with a port of 0.
  if (!(bits & 1)) return S_OK;
  return BuildProxyList(values[kHttpHost], values[kHttpPort], values[kSslHost],
                        values[kSslPort], &config->proxy);
}

HRESULT BuildProxyList(const std::wstring& http_host, const std::wstring& http_port,
                       const std::wstring& ssl_host, const std::wstring& ssl_port,
                       std::wstring* list) {
  // Both ports are checked before anything is built, even one whose host is missing, and the
  // output is assigned only at the end, so an error leaves it unchanged.
  if (!http_port.empty() && !IsPortText(http_port)) return E_INVALIDARG;
  if (!ssl_port.empty() && !IsPortText(ssl_port)) return E_INVALIDARG;
  std::wstring built;
  AppendProxy(L"http=", http_host, http_port, &built);
  AppendProxy(L"https=", ssl_host, ssl_port, &built);
  *list = std::move(built);
  return S_OK;
}

HRESULT GetFileLastWriteTime(const wchar_t* path, FILETIME* time) {
  const DWORD attributes = ::GetFileAttributesW(path);
  DWORD flags = 0;
  // INVALID_FILE_ATTRIBUTES has every bit set, so it must be excluded before the directory bit
  // means anything. CreateFileW opens a directory only with the backup flag.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    flags = FILE_FLAG_BACKUP_SEMANTICS;
  }
  const HANDLE file = ::CreateFileW(path, FILE_READ_DATA, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    flags, nullptr);
  if (file == INVALID_HANDLE_VALUE) return HResultFromLastError();
  const bool ok = ::GetFileTime(file, nullptr, nullptr, time) != 0;
  // The error is taken before CloseHandle, which could replace it.
  const HRESULT hr = ok ? S_OK : HResultFromLastError();
  ::CloseHandle(file);
  return hr;
}

}  // namespace quelm
