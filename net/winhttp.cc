#include "net/winhttp.h"

#include <stddef.h>
#include <string.h>

#include "base/last_error.h"
#include "base/lock.h"
#include "base/system_library.h"
#include "base/zero_initialized.h"

namespace quelm {

namespace {

// The entry points, in the order they are looked up, each without the prefix
// "WinHttp" that every one of them carries. WinHTTP is not linked at build
// time: a program downloaded into a folder full of other files must not have
// the loader search that folder for it.
#define ZORVAN_WINHTTP_ENTRY_POINTS(X) \
  X(AddRequestHeaders)                 \
  X(CheckPlatform)                     \
  X(CloseHandle)                       \
  X(Connect)                           \
  X(CrackUrl)                          \
  X(CreateUrl)                         \
  X(DetectAutoProxyConfigUrl)          \
  X(GetIEProxyConfigForCurrentUser)    \
  X(GetDefaultProxyConfiguration)      \
  X(GetProxyForUrl)                    \
  X(Open)                              \
  X(OpenRequest)                       \
  X(QueryAuthSchemes)                  \
  X(QueryDataAvailable)                \
  X(QueryHeaders)                      \
  X(QueryOption)                       \
  X(ReadData)                          \
  X(ReceiveResponse)                   \
  X(SendRequest)                       \
  X(SetDefaultProxyConfiguration)      \
  X(SetCredentials)                    \
  X(SetOption)                         \
  X(SetStatusCallback)                 \
  X(SetTimeouts)                       \
  X(WriteData)

// The module handle, then one pointer per entry point in the order above.
struct EntryPoints {
  HMODULE module;
#define ZORVAN_DECLARE_ENTRY(name)                                      \
  decltype(&::WinHttp##name) name;                                      \
  static_assert(sizeof(decltype(&::WinHttp##name)) == sizeof(FARPROC), #name);
  ZORVAN_WINHTTP_ENTRY_POINTS(ZORVAN_DECLARE_ENTRY)
#undef ZORVAN_DECLARE_ENTRY
};

// The names after the prefix, one after the other, each ending in a NUL:
// one loop fills the table from them, slot after slot.
#define ZORVAN_ENTRY_NAME(name) #name "\0"
const char kEntryNames[] = ZORVAN_WINHTTP_ENTRY_POINTS(ZORVAN_ENTRY_NAME);
#undef ZORVAN_ENTRY_NAME
#define ZORVAN_COUNT_ENTRY(name) +1
const int kEntryCount = 0 ZORVAN_WINHTTP_ENTRY_POINTS(ZORVAN_COUNT_ENTRY);
#undef ZORVAN_COUNT_ENTRY
static_assert(sizeof(EntryPoints) == sizeof(HMODULE) + kEntryCount * sizeof(FARPROC),
              "the entry points follow the module handle without gaps");

const wchar_t* const kLibraryNames[] = {L"winhttp.dll", L"winhttp5.dll"};

// Process-wide; zero until loaded. Read without a lock once loaded.
// Zero-initialised variables are placed in .bss by name: with data sections
// the compiler gives each its own .data section, which takes room in the file.
ZORVAN_ZERO_INITIALIZED EntryPoints g_winhttp;

// Serializes loading. Constructed during static initialization, before any
// client can be initialized.
ZORVAN_ZERO_INITIALIZED LLock g_load_lock;

void ClearTable() { ::ZeroMemory(&g_winhttp, sizeof(g_winhttp)); }

bool LookUpEntryPoints() {
  char name[48] = "WinHttp";
  const char* next = kEntryNames;
  char* slot = reinterpret_cast<char*>(&g_winhttp) + sizeof(HMODULE);
  for (int i = 0; i < kEntryCount; ++i, slot += sizeof(FARPROC)) {
    char* tail = name + 7;  // after "WinHttp"
    while ((*tail++ = *next++) != '\0') {
    }
    const FARPROC entry = ::GetProcAddress(g_winhttp.module, name);
    if (!entry) return false;
    // Every member is a function pointer of the same size as FARPROC.
    ::memcpy(slot, &entry, sizeof(entry));
  }
  return true;
}

// The end of both loads, once g_winhttp.module holds what the loader gave:
// the table is complete, or left clear with the last error saying why.
bool LookUpOrUnload() {
  if (!g_winhttp.module) return false;
  if (!LookUpEntryPoints()) {
    const DWORD error = ::GetLastError();
    UnloadWinHttp();
    ::SetLastError(error);
    return false;
  }
  return true;
}

HRESULT Result(BOOL ok) { return ok ? S_OK : HResultFromLastError(); }

// Copies a WinHTTP output string into `out`: `reported` characters, or up to
// the NUL when WinHTTP reported -1 or more than `capacity`. `text` has room
// for a terminator beyond `capacity`.
void TakeString(wchar_t* text, DWORD capacity, DWORD reported,
                std::wstring* out) {
  size_t length = reported;
  if (reported == static_cast<DWORD>(-1) || length > capacity) {
    text[capacity] = L'\0';
    length = wcslen(text);
  }
  out->assign(text, length);
}

// The parts of a URL that CrackUrl and CreateUrl handle: where each one's text
// pointer sits in URL_COMPONENTS (its length follows it), and the capacity in
// characters of CrackUrl's buffer for it.
struct UrlPart {
  unsigned char offset;
  unsigned short capacity;
};
const UrlPart kUrlParts[] = {
    {offsetof(URL_COMPONENTS, lpszScheme), 32},
    {offsetof(URL_COMPONENTS, lpszHostName), 256},
    {offsetof(URL_COMPONENTS, lpszUrlPath), 2048},
    {offsetof(URL_COMPONENTS, lpszExtraInfo), 2048},
};
const int kUrlPartCount = sizeof(kUrlParts) / sizeof(kUrlParts[0]);
// CrackUrl's buffers, one after the other, each one character longer than its
// capacity.
const size_t kCrackBufferSize = 32 + 256 + 2048 + 2048 + kUrlPartCount;
static_assert(offsetof(URL_COMPONENTS, dwSchemeLength) ==
                  offsetof(URL_COMPONENTS, lpszScheme) + sizeof(wchar_t*) &&
              offsetof(URL_COMPONENTS, dwHostNameLength) ==
                  offsetof(URL_COMPONENTS, lpszHostName) + sizeof(wchar_t*) &&
              offsetof(URL_COMPONENTS, dwUrlPathLength) ==
                  offsetof(URL_COMPONENTS, lpszUrlPath) + sizeof(wchar_t*) &&
              offsetof(URL_COMPONENTS, dwExtraInfoLength) ==
                  offsetof(URL_COMPONENTS, lpszExtraInfo) + sizeof(wchar_t*),
              "each length follows its text");

void SetPart(URL_COMPONENTS* components, int part, const wchar_t* text,
             DWORD length) {
  char* const field = reinterpret_cast<char*>(components) + kUrlParts[part].offset;
  ::memcpy(field, &text, sizeof(text));
  ::memcpy(field + sizeof(text), &length, sizeof(length));
}

DWORD PartLength(const URL_COMPONENTS& components, int part) {
  DWORD length;
  ::memcpy(&length,
           reinterpret_cast<const char*>(&components) + kUrlParts[part].offset +
               sizeof(wchar_t*),
           sizeof(length));
  return length;
}

// Same layout as WINHTTP_PROXY_INFO, so a record can be handed over as it is.
static_assert(sizeof(ProxyInfo) == sizeof(WINHTTP_PROXY_INFO) &&
                  offsetof(ProxyInfo, proxy) ==
                      offsetof(WINHTTP_PROXY_INFO, lpszProxy) &&
                  offsetof(ProxyInfo, proxy_bypass) ==
                      offsetof(WINHTTP_PROXY_INFO, lpszProxyBypass),
              "ProxyInfo is WINHTTP_PROXY_INFO");

WINHTTP_PROXY_INFO* AsWinHttp(ProxyInfo* info) {
  return reinterpret_cast<WINHTTP_PROXY_INFO*>(info);
}

}  // namespace

bool LoadWinHttpFromDirectory(const std::wstring& directory) {
  if (g_winhttp.module) return true;
  ClearTable();
  if (directory.empty()) return false;
  for (const wchar_t* name : kLibraryNames) {
    std::wstring path = directory;
    path += L'\\';
    path += name;
    // LOAD_WITH_ALTERED_SEARCH_PATH: the library's own dependencies are
    // looked for beside it first, not beside the program, where a planted
    // DLL of the same name could wait.
    g_winhttp.module =
        ::LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (g_winhttp.module) break;
  }
  return LookUpOrUnload();
}

bool LoadWinHttp() {
  if (g_winhttp.module) return true;
  ClearTable();
  // By full path from the system directory, the library's own dependencies
  // looked for there first (LoadSystemLibrary).
  for (const wchar_t* name : kLibraryNames) {
    g_winhttp.module = LoadSystemLibrary(name);
    if (g_winhttp.module) break;
  }
  return LookUpOrUnload();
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
      g_winhttp.AddRequestHeaders(request, headers, length, modifiers));
}

HRESULT WinHttp::CheckPlatform() {
  return Result(g_winhttp.CheckPlatform());
}

HRESULT WinHttp::Close(HINTERNET handle) {
  return Result(g_winhttp.CloseHandle(handle));
}

HRESULT WinHttp::Connect(HINTERNET session, const wchar_t* server,
                         INTERNET_PORT port, HINTERNET* connection) {
  *connection = g_winhttp.Connect(session, server, port, 0);
  return Result(*connection != nullptr);
}

HRESULT WinHttp::CrackUrl(const wchar_t* url, DWORD flags,
                          std::wstring* scheme, std::wstring* host, int* port,
                          std::wstring* path, std::wstring* extra_info) {
  std::wstring* const outputs[kUrlPartCount] = {scheme, host, path, extra_info};
  URL_COMPONENTS components;
  ::ZeroMemory(&components, sizeof(components));
  components.dwStructSize = sizeof(components);

  // One spare character beyond each capacity keeps every buffer terminated.
  wchar_t buffers[kCrackBufferSize];
  wchar_t* buffer = buffers;
  for (int part = 0; part < kUrlPartCount; ++part) {
    if (outputs[part])
      SetPart(&components, part, buffer, kUrlParts[part].capacity);
    buffer += kUrlParts[part].capacity + 1;
  }

  const DWORD url_length = url ? static_cast<DWORD>(wcslen(url)) : 0;
  const HRESULT hr =
      Result(g_winhttp.CrackUrl(url, url_length, flags, &components));
  buffer = buffers;
  for (int part = 0; part < kUrlPartCount; ++part) {
    if (outputs[part]) {
      TakeString(buffer, kUrlParts[part].capacity,
                 PartLength(components, part), outputs[part]);
    }
    buffer += kUrlParts[part].capacity + 1;
  }
  if (port) *port = components.nPort;
  return hr;
}

HRESULT WinHttp::CreateUrl(const wchar_t* scheme, const wchar_t* host,
                           int port, const wchar_t* path,
                           const wchar_t* extra_info, DWORD flags,
                           std::wstring* url) {
  const wchar_t* const inputs[kUrlPartCount] = {scheme, host, path, extra_info};
  URL_COMPONENTS components;
  ::ZeroMemory(&components, sizeof(components));
  components.dwStructSize = sizeof(components);
  for (int part = 0; part < kUrlPartCount; ++part) {
    if (inputs[part]) {
      SetPart(&components, part, inputs[part],
              static_cast<DWORD>(wcslen(inputs[part])));
    }
  }
  if (port) components.nPort = static_cast<INTERNET_PORT>(port);

  const DWORD capacity = 2084;
  wchar_t buffer[capacity + 1];
  DWORD length = capacity;
  if (!g_winhttp.CreateUrl(&components, flags, buffer, &length))
    return HResultFromLastError();
  TakeString(buffer, capacity, length, url);
  return S_OK;
}

HRESULT WinHttp::DetectAutoProxyConfigUrl(DWORD flags, std::wstring* url) {
  wchar_t* text = nullptr;
  const HRESULT hr =
      Result(g_winhttp.DetectAutoProxyConfigUrl(flags, &text));
  url->assign(text ? text : L"");
  if (text) ::GlobalFree(text);
  return hr;
}

HRESULT WinHttp::GetDefaultProxyConfiguration(ProxyInfo* proxy_info) {
  *proxy_info = ProxyInfo();
  return Result(g_winhttp.GetDefaultProxyConfiguration(AsWinHttp(proxy_info)));
}

HRESULT WinHttp::GetIEProxyConfiguration(
    CurrentUserIEProxyConfig* proxy_config) {
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config = {};
  const HRESULT hr =
      Result(g_winhttp.GetIEProxyConfigForCurrentUser(&config));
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
  *proxy_info = ProxyInfo();
  return Result(g_winhttp.GetProxyForUrl(session, url, &winhttp_options,
                                         AsWinHttp(proxy_info)));
}

HRESULT WinHttp::Open(const wchar_t* user_agent, DWORD access_type,
                      const wchar_t* proxy, const wchar_t* bypass,
                      HINTERNET* session) {
  *session = g_winhttp.Open(user_agent, access_type, proxy, bypass, 0);
  return Result(*session != nullptr);
}

HRESULT WinHttp::OpenRequest(HINTERNET connection, const wchar_t* verb,
                             const wchar_t* object_name, const wchar_t* version,
                             const wchar_t* referrer,
                             const wchar_t** accept_types, DWORD flags,
                             HINTERNET* request) {
  *request = g_winhttp.OpenRequest(connection, verb, object_name,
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
      g_winhttp.QueryAuthSchemes(request, supported, first, target));
}

HRESULT WinHttp::QueryDataAvailable(HINTERNET request, DWORD* bytes) {
  *bytes = 0;
  return Result(g_winhttp.QueryDataAvailable(request, bytes));
}

HRESULT WinHttp::QueryHeaders(HINTERNET request, DWORD info_level,
                              const wchar_t* name, void* buffer, DWORD* length,
                              DWORD* index) {
  return Result(g_winhttp.QueryHeaders(request, info_level, name,
                                              buffer, length, index));
}

HRESULT WinHttp::QueryOption(HINTERNET handle, DWORD option, void* buffer,
                             DWORD* length) {
  return Result(g_winhttp.QueryOption(handle, option, buffer, length));
}

HRESULT WinHttp::ReadData(HINTERNET request, void* buffer, DWORD size,
                          DWORD* read) {
  DWORD count = 0;
  if (!g_winhttp.ReadData(request, buffer, size, &count))
    return HResultFromLastError();
  *read = count;
  return S_OK;
}

HRESULT WinHttp::ReceiveResponse(HINTERNET request) {
  return Result(g_winhttp.ReceiveResponse(request, nullptr));
}

HRESULT WinHttp::SendRequest(HINTERNET request, const wchar_t* headers,
                             DWORD headers_length, const void* optional_data,
                             DWORD optional_length, DWORD total_length) {
  return Result(g_winhttp.SendRequest(
      request, headers, headers_length, const_cast<void*>(optional_data),
      optional_length, total_length, reinterpret_cast<DWORD_PTR>(this)));
}

HRESULT WinHttp::SetCredentials(HINTERNET request, DWORD auth_targets,
                                DWORD auth_scheme, const wchar_t* user_name,
                                const wchar_t* password) {
  return Result(g_winhttp.SetCredentials(
      request, auth_targets, auth_scheme, user_name, password, nullptr));
}

HRESULT WinHttp::SetDefaultProxyConfiguration(const ProxyInfo& proxy_info) {
  ProxyInfo copy = proxy_info;
  return Result(g_winhttp.SetDefaultProxyConfiguration(AsWinHttp(&copy)));
}

HRESULT WinHttp::SetOption(HINTERNET handle, DWORD option, const void* buffer,
                           DWORD length) {
  return Result(g_winhttp.SetOption(
      handle, option, const_cast<void*>(buffer), length));
}

WINHTTP_STATUS_CALLBACK WinHttp::SetStatusCallback(
    HINTERNET handle, WINHTTP_STATUS_CALLBACK callback,
    DWORD notification_flags) {
  return g_winhttp.SetStatusCallback(handle, callback,
                                            notification_flags, 0);
}

HRESULT WinHttp::SetTimeouts(HINTERNET handle, int resolve_ms, int connect_ms,
                             int send_ms, int receive_ms) {
  return Result(g_winhttp.SetTimeouts(handle, resolve_ms, connect_ms,
                                             send_ms, receive_ms));
}

HRESULT WinHttp::WriteData(HINTERNET request, const void* buffer, DWORD size,
                           DWORD* written) {
  *written = 0;
  return Result(g_winhttp.WriteData(request, buffer, size, written));
}

}  // namespace quelm
