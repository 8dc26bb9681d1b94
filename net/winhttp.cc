#include "net/winhttp.h"

#include <stddef.h>
#include <string.h>

#include <vector>

#include "base/last_error.h"
#include "base/lock.h"

namespace quelm {

namespace {

// The entry points, in the order they are looked up. WinHTTP is not linked at
// build time: a program downloaded into a folder full of other files must not
// have the loader search that folder for it.
#define ZORVAN_WINHTTP_ENTRY_POINTS(X)                     \
  X(WinHttpAddRequestHeaders)                              \
  X(WinHttpCheckPlatform)                                  \
  X(WinHttpCloseHandle)                                    \
  X(WinHttpConnect)                                        \
  X(WinHttpCrackUrl)                                       \
  X(WinHttpCreateUrl)                                      \
  X(WinHttpDetectAutoProxyConfigUrl)                       \
  X(WinHttpGetIEProxyConfigForCurrentUser)                 \
  X(WinHttpGetDefaultProxyConfiguration)                   \
  X(WinHttpGetProxyForUrl)                                 \
  X(WinHttpOpen)                                           \
  X(WinHttpOpenRequest)                                    \
  X(WinHttpQueryAuthSchemes)                               \
  X(WinHttpQueryDataAvailable)                             \
  X(WinHttpQueryHeaders)                                   \
  X(WinHttpQueryOption)                                    \
  X(WinHttpReadData)                                       \
  X(WinHttpReceiveResponse)                                \
  X(WinHttpSendRequest)                                    \
  X(WinHttpSetDefaultProxyConfiguration)                   \
  X(WinHttpSetCredentials)                                 \
  X(WinHttpSetOption)                                      \
  X(WinHttpSetStatusCallback)                              \
  X(WinHttpSetTimeouts)                                    \
  X(WinHttpWriteData)

struct EntryPoints {
  HMODULE module;
#define ZORVAN_DECLARE_ENTRY(name)                                      \
  decltype(&::name) name;                                               \
  static_assert(sizeof(decltype(&::name)) == sizeof(FARPROC), #name);
  ZORVAN_WINHTTP_ENTRY_POINTS(ZORVAN_DECLARE_ENTRY)
#undef ZORVAN_DECLARE_ENTRY
};

// Process-wide; zero until loaded. Read without a lock once loaded.
EntryPoints g_winhttp;

// Serializes loading. Constructed during static initialization, before any
// client can be initialized.
LLock g_load_lock;

void ClearTable() { ::ZeroMemory(&g_winhttp, sizeof(g_winhttp)); }

// Where each entry point goes in g_winhttp, by name: one loop instead of a
// look-up written out for each of them.
struct EntrySlot {
  const char* name;
  size_t offset;
};

const EntrySlot kEntrySlots[] = {
#define ZORVAN_ENTRY_SLOT(name) {#name, offsetof(EntryPoints, name)},
    ZORVAN_WINHTTP_ENTRY_POINTS(ZORVAN_ENTRY_SLOT)
#undef ZORVAN_ENTRY_SLOT
};

bool LookUpEntryPoints() {
  for (const EntrySlot& slot : kEntrySlots) {
    const FARPROC entry = ::GetProcAddress(g_winhttp.module, slot.name);
    if (!entry) return false;
    // Every member is a function pointer of the same size as FARPROC.
    ::memcpy(reinterpret_cast<char*>(&g_winhttp) + slot.offset, &entry, sizeof(entry));
  }
  return true;
}

std::wstring SystemDirectory() {
  wchar_t buffer[MAX_PATH + 1] = {};
  const UINT length = ::GetSystemDirectoryW(buffer, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return std::wstring();
  return std::wstring(buffer, length);
}

HRESULT Result(BOOL ok) { return ok ? S_OK : HResultFromLastError(); }

// Copies a WinHTTP output string into `out`: `reported` characters, or up to
// the NUL when WinHTTP reported -1.
void TakeString(std::vector<wchar_t>& buffer, DWORD reported,
                std::wstring* out) {
  size_t length = reported;
  if (reported == static_cast<DWORD>(-1) || length > buffer.size() - 1) {
    buffer.back() = L'\0';
    length = wcslen(buffer.data());
  }
  out->assign(buffer.data(), length);
}

}  // namespace

bool LoadWinHttpFromDirectory(const std::wstring& directory) {
  if (g_winhttp.module) return true;
  ClearTable();
  if (directory.empty()) return false;
  static const wchar_t* const kNames[] = {L"winhttp.dll", L"winhttp5.dll"};
  for (const wchar_t* name : kNames) {
    const std::wstring path = directory + L"\\" + name;
    // LOAD_WITH_ALTERED_SEARCH_PATH: the library's own dependencies are
    // looked for beside it (the system directory) first, not beside the
    // program, where a planted DLL of the same name could wait.
    g_winhttp.module =
        ::LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (g_winhttp.module) break;
  }
  if (!g_winhttp.module) return false;
  if (!LookUpEntryPoints()) {
    const DWORD error = ::GetLastError();
    UnloadWinHttp();
    ::SetLastError(error);
    return false;
  }
  return true;
}

bool LoadWinHttp() {
  if (g_winhttp.module) return true;
  const std::wstring directory = SystemDirectory();
  if (directory.empty()) {
    ClearTable();
    return false;
  }
  return LoadWinHttpFromDirectory(directory);
}

void UnloadWinHttp() {
  if (g_winhttp.module) ::FreeLibrary(g_winhttp.module);
  ClearTable();
}

HMODULE LoadedWinHttpModule() { return g_winhttp.module; }

HttpClient* CreateWinHttpClient() { return new WinHttp; }

HRESULT WinHttp::Initialize() {
  if (initialized_) return S_OK;
  HRESULT hr = S_OK;
  {
    ScopedLock lock(g_load_lock);
    if (!LoadWinHttp()) hr = HResultFromLastError();
  }
  if (FAILED(hr)) return hr;
  initialized_ = true;
  return S_OK;
}

HRESULT WinHttp::AddRequestHeaders(HINTERNET request, const wchar_t* headers,
                                   DWORD length, DWORD modifiers) {
  return Result(
      g_winhttp.WinHttpAddRequestHeaders(request, headers, length, modifiers));
}

HRESULT WinHttp::CheckPlatform() {
  return Result(g_winhttp.WinHttpCheckPlatform());
}

HRESULT WinHttp::Close(HINTERNET handle) {
  return Result(g_winhttp.WinHttpCloseHandle(handle));
}

HRESULT WinHttp::Connect(HINTERNET session, const wchar_t* server,
                         INTERNET_PORT port, HINTERNET* connection) {
  *connection = g_winhttp.WinHttpConnect(session, server, port, 0);
  return Result(*connection != nullptr);
}

HRESULT WinHttp::CrackUrl(const wchar_t* url, DWORD flags,
                          std::wstring* scheme, std::wstring* host, int* port,
                          std::wstring* path, std::wstring* extra_info) {
  URL_COMPONENTS components;
  ::ZeroMemory(&components, sizeof(components));
  components.dwStructSize = sizeof(components);

  // One spare character beyond each capacity keeps every buffer terminated.
  std::vector<wchar_t> scheme_buffer(scheme ? 32 + 1 : 1);
  std::vector<wchar_t> host_buffer(host ? 256 + 1 : 1);
  std::vector<wchar_t> path_buffer(path ? 2048 + 1 : 1);
  std::vector<wchar_t> extra_buffer(extra_info ? 2048 + 1 : 1);
  if (scheme) {
    components.lpszScheme = scheme_buffer.data();
    components.dwSchemeLength = 32;
  }
  if (host) {
    components.lpszHostName = host_buffer.data();
    components.dwHostNameLength = 256;
  }
  if (path) {
    components.lpszUrlPath = path_buffer.data();
    components.dwUrlPathLength = 2048;
  }
  if (extra_info) {
    components.lpszExtraInfo = extra_buffer.data();
    components.dwExtraInfoLength = 2048;
  }

  const DWORD url_length = url ? static_cast<DWORD>(wcslen(url)) : 0;
  const HRESULT hr =
      Result(g_winhttp.WinHttpCrackUrl(url, url_length, flags, &components));
  if (scheme) TakeString(scheme_buffer, components.dwSchemeLength, scheme);
  if (host) TakeString(host_buffer, components.dwHostNameLength, host);
  if (path) TakeString(path_buffer, components.dwUrlPathLength, path);
  if (extra_info)
    TakeString(extra_buffer, components.dwExtraInfoLength, extra_info);
  if (port) *port = components.nPort;
  return hr;
}

HRESULT WinHttp::CreateUrl(const wchar_t* scheme, const wchar_t* host,
                           int port, const wchar_t* path,
                           const wchar_t* extra_info, DWORD flags,
                           std::wstring* url) {
  URL_COMPONENTS components;
  ::ZeroMemory(&components, sizeof(components));
  components.dwStructSize = sizeof(components);
  if (scheme) {
    components.lpszScheme = const_cast<wchar_t*>(scheme);
    components.dwSchemeLength = static_cast<DWORD>(wcslen(scheme));
  }
  if (host) {
    components.lpszHostName = const_cast<wchar_t*>(host);
    components.dwHostNameLength = static_cast<DWORD>(wcslen(host));
  }
  if (port) components.nPort = static_cast<INTERNET_PORT>(port);
  if (path) {
    components.lpszUrlPath = const_cast<wchar_t*>(path);
    components.dwUrlPathLength = static_cast<DWORD>(wcslen(path));
  }
  if (extra_info) {
    components.lpszExtraInfo = const_cast<wchar_t*>(extra_info);
    components.dwExtraInfoLength = static_cast<DWORD>(wcslen(extra_info));
  }

  const DWORD capacity = 2084;
  std::vector<wchar_t> buffer(capacity + 1);
  DWORD length = capacity;
  if (!g_winhttp.WinHttpCreateUrl(&components, flags, buffer.data(), &length))
    return HResultFromLastError();
  TakeString(buffer, length, url);
  return S_OK;
}

HRESULT WinHttp::DetectAutoProxyConfigUrl(DWORD flags, std::wstring* url) {
  wchar_t* text = nullptr;
  const HRESULT hr =
      Result(g_winhttp.WinHttpDetectAutoProxyConfigUrl(flags, &text));
  url->assign(text ? text : L"");
  if (text) ::GlobalFree(text);
  return hr;
}

HRESULT WinHttp::GetDefaultProxyConfiguration(ProxyInfo* proxy_info) {
  WINHTTP_PROXY_INFO info = {};
  const HRESULT hr =
      Result(g_winhttp.WinHttpGetDefaultProxyConfiguration(&info));
  proxy_info->access_type = info.dwAccessType;
  proxy_info->proxy = info.lpszProxy;
  proxy_info->proxy_bypass = info.lpszProxyBypass;
  return hr;
}

HRESULT WinHttp::GetIEProxyConfiguration(
    CurrentUserIEProxyConfig* proxy_config) {
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config = {};
  const HRESULT hr =
      Result(g_winhttp.WinHttpGetIEProxyConfigForCurrentUser(&config));
  proxy_config->auto_detect = config.fAutoDetect != FALSE;
  proxy_config->auto_config_url = config.lpszAutoConfigUrl;
  proxy_config->proxy = config.lpszProxy;
  proxy_config->proxy_bypass = config.lpszProxyBypass;
  return hr;
}

HRESULT WinHttp::GetProxyForUrl(HINTERNET session, const wchar_t* url,
                                const AutoProxyOptions* options,
                                ProxyInfo* proxy_info) {
  WINHTTP_AUTOPROXY_OPTIONS winhttp_options = {};
  winhttp_options.dwFlags = options->flags;
  winhttp_options.dwAutoDetectFlags = options->auto_detect_flags;
  winhttp_options.lpszAutoConfigUrl = options->auto_config_url;
  winhttp_options.lpvReserved = nullptr;
  winhttp_options.dwReserved = 0;
  winhttp_options.fAutoLogonIfChallenged =
      options->auto_logon_if_challenged ? TRUE : FALSE;
  WINHTTP_PROXY_INFO info = {};
  const HRESULT hr = Result(
      g_winhttp.WinHttpGetProxyForUrl(session, url, &winhttp_options, &info));
  proxy_info->access_type = info.dwAccessType;
  proxy_info->proxy = info.lpszProxy;
  proxy_info->proxy_bypass = info.lpszProxyBypass;
  return hr;
}

HRESULT WinHttp::Open(const wchar_t* user_agent, DWORD access_type,
                      const wchar_t* proxy, const wchar_t* bypass,
                      HINTERNET* session) {
  *session = g_winhttp.WinHttpOpen(user_agent, access_type, proxy, bypass, 0);
  return Result(*session != nullptr);
}

HRESULT WinHttp::OpenRequest(HINTERNET connection, const wchar_t* verb,
                             const wchar_t* object_name, const wchar_t* version,
                             const wchar_t* referrer,
                             const wchar_t** accept_types, DWORD flags,
                             HINTERNET* request) {
  *request = g_winhttp.WinHttpOpenRequest(connection, verb, object_name,
                                          version, referrer, accept_types,
                                          flags);
  return Result(*request != nullptr);
}

HRESULT WinHttp::QueryAuthSchemes(HINTERNET request, DWORD* supported,
                                  DWORD* first, DWORD* target) {
  *supported = 0;
  *first = 0;
  *target = 0;
  return Result(
      g_winhttp.WinHttpQueryAuthSchemes(request, supported, first, target));
}

HRESULT WinHttp::QueryDataAvailable(HINTERNET request, DWORD* bytes) {
  *bytes = 0;
  return Result(g_winhttp.WinHttpQueryDataAvailable(request, bytes));
}

HRESULT WinHttp::QueryHeaders(HINTERNET request, DWORD info_level,
                              const wchar_t* name, void* buffer, DWORD* length,
                              DWORD* index) {
  return Result(g_winhttp.WinHttpQueryHeaders(request, info_level, name,
                                              buffer, length, index));
}

HRESULT WinHttp::QueryOption(HINTERNET handle, DWORD option, void* buffer,
                             DWORD* length) {
  return Result(g_winhttp.WinHttpQueryOption(handle, option, buffer, length));
}

HRESULT WinHttp::ReadData(HINTERNET request, void* buffer, DWORD size,
                          DWORD* read) {
  DWORD count = 0;
  if (!g_winhttp.WinHttpReadData(request, buffer, size, &count))
    return HResultFromLastError();
  *read = count;
  return S_OK;
}

HRESULT WinHttp::ReceiveResponse(HINTERNET request) {
  return Result(g_winhttp.WinHttpReceiveResponse(request, nullptr));
}

HRESULT WinHttp::SendRequest(HINTERNET request, const wchar_t* headers,
                             DWORD headers_length, const void* optional_data,
                             DWORD optional_length, DWORD total_length) {
  return Result(g_winhttp.WinHttpSendRequest(
      request, headers, headers_length, const_cast<void*>(optional_data),
      optional_length, total_length, reinterpret_cast<DWORD_PTR>(this)));
}

HRESULT WinHttp::SetCredentials(HINTERNET request, DWORD auth_targets,
                                DWORD auth_scheme, const wchar_t* user_name,
                                const wchar_t* password) {
  return Result(g_winhttp.WinHttpSetCredentials(
      request, auth_targets, auth_scheme, user_name, password, nullptr));
}

HRESULT WinHttp::SetDefaultProxyConfiguration(const ProxyInfo& proxy_info) {
  WINHTTP_PROXY_INFO info = {};
  info.dwAccessType = proxy_info.access_type;
  info.lpszProxy = proxy_info.proxy;
  info.lpszProxyBypass = proxy_info.proxy_bypass;
  return Result(g_winhttp.WinHttpSetDefaultProxyConfiguration(&info));
}

HRESULT WinHttp::SetOption(HINTERNET handle, DWORD option, const void* buffer,
                           DWORD length) {
  return Result(g_winhttp.WinHttpSetOption(
      handle, option, const_cast<void*>(buffer), length));
}

WINHTTP_STATUS_CALLBACK WinHttp::SetStatusCallback(
    HINTERNET handle, WINHTTP_STATUS_CALLBACK callback,
    DWORD notification_flags) {
  return g_winhttp.WinHttpSetStatusCallback(handle, callback,
                                            notification_flags, 0);
}

HRESULT WinHttp::SetTimeouts(HINTERNET handle, int resolve_ms, int connect_ms,
                             int send_ms, int receive_ms) {
  return Result(g_winhttp.WinHttpSetTimeouts(handle, resolve_ms, connect_ms,
                                             send_ms, receive_ms));
}

HRESULT WinHttp::WriteData(HINTERNET request, const void* buffer, DWORD size,
                           DWORD* written) {
  *written = 0;
  return Result(g_winhttp.WinHttpWriteData(request, buffer, size, written));
}

}  // namespace quelm
