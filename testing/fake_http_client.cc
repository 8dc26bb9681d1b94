/*
 * Plays an HTTP exchange in memory, with made-up handles that are not WinHTTP's. ReceiveResponse
 * takes the next scripted outcome and rewinds the body; QueryHeaders then reports the status, and
 * QueryDataAvailable and ReadData serve the body from the read position. Script and record live in
 * the global g_fake_http, while a client keeps just its request handle, status, read position and
 * the event that ends a blocked receive. A test fills the script before the request runs and calls
 * Reset to start afresh.
 */
#include "testing/fake_http_client.h"

#include <cstring>
#include <algorithm>

namespace quelm {

FakeHttpWorld g_fake_http;

// Also zeroes the client counts, so a client that outlives a Reset takes clients_alive to -1 when
// it is destroyed.
void FakeHttpWorld::Reset() {
  // The world owns this event once a test stores it; the assignment below would lose the handle.
  if (blocked_event) ::CloseHandle(blocked_event);
  *this = FakeHttpWorld();
}

namespace {

const HRESULT kNotFound = HRESULT_FROM_WIN32(ERROR_WINHTTP_HEADER_NOT_FOUND);
const HRESULT kInsufficient = HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);

// GMEM_FIXED makes the returned handle the memory's own address, so it can be used without
// GlobalLock and released with GlobalFree. A three-character text takes 8 bytes, terminator
// included.
wchar_t* GlobalCopy(const std::wstring& text) {
  void* memory = ::GlobalAlloc(GMEM_FIXED, (text.size() + 1) * sizeof(wchar_t));
  memcpy(memory, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
  return static_cast<wchar_t*>(memory);
}

class FakeHttpClient : public HttpClient {
 public:
  // A manual-reset event stays set, so a receive that starts blocking after the request was closed
  // returns at once.
  FakeHttpClient() : closed_event_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    ++g_fake_http.clients_made;
    ++g_fake_http.clients_alive;
  }
  ~FakeHttpClient() override {
    ::CloseHandle(closed_event_);
    --g_fake_http.clients_alive;
  }

  HRESULT Initialize() override { return g_fake_http.initialize_result; }
  HRESULT AddRequestHeaders(HINTERNET, const wchar_t* headers, DWORD,
                            DWORD modifiers) override {
    // Holds the last call's modifiers, while the header texts add up in call order.
    g_fake_http.header_modifiers = modifiers;
    g_fake_http.added_headers.push_back(headers);
    return S_OK;
  }
  HRESULT CheckPlatform() override { return S_OK; }
  // The waiting receive is released first and the handle leaves open_handles before on_close runs,
  // so the callback sees it as closed.
  HRESULT Close(HINTERNET handle) override {
    if (handle == request_) ::SetEvent(closed_event_);
    g_fake_http.open_handles.erase(handle);
    if (g_fake_http.on_close) g_fake_http.on_close(handle);
    return S_OK;
  }
  HRESULT Connect(HINTERNET, const wchar_t* server, INTERNET_PORT port,
                  HINTERNET* connection) override {
    // Recorded before the scripted result counts, so a failed connect still shows which host and
    // port were tried.
    g_fake_http.connected_host = server;
    g_fake_http.connected_port = port;
    *connection = FAILED(g_fake_http.connect_result) ? nullptr : NewHandle();
    if (*connection) Made(*connection);
    return g_fake_http.connect_result;
  }
  // scheme://host[:port]path, the scheme text kept as written.
  HRESULT CrackUrl(const wchar_t* url, DWORD, std::wstring* scheme,
                   std::wstring* host, int* port, std::wstring* path,
                   std::wstring* extra) override {
    const std::wstring text(url);
    const size_t colon = text.find(L"://");
    if (colon == std::wstring::npos)
      return HRESULT_FROM_WIN32(ERROR_WINHTTP_UNRECOGNIZED_SCHEME);
    const size_t host_start = colon + 3;
    size_t path_start = text.find(L'/', host_start);
    // With no slash after the host, the path comes out empty, not as "/".
    if (path_start == std::wstring::npos) path_start = text.size();
    std::wstring authority = text.substr(host_start, path_start - host_start);
    const std::wstring scheme_text = text.substr(0, colon);
    int port_value = _wcsicmp(scheme_text.c_str(), L"https") == 0 ? 443 : 80;
    const size_t port_colon = authority.find(L':');
    // An authority of "host:8443" gives host "host" and port 8443; without a colon the port is 443
    // for https in any letter case, else 80.
    if (port_colon != std::wstring::npos) {
      port_value = _wtoi(authority.c_str() + port_colon + 1);
      authority.resize(port_colon);
    }
    if (scheme) *scheme = scheme_text;
    if (host) *host = authority;
    if (port) *port = port_value;
    // A query string stays in the path, because the extra part is returned empty.
    if (path) *path = text.substr(path_start);
    if (extra) extra->clear();
    return S_OK;
  }
  HRESULT CreateUrl(const wchar_t*, const wchar_t*, int, const wchar_t*,
                    const wchar_t*, DWORD, std::wstring*) override {
    return E_NOTIMPL;
  }
  HRESULT DetectAutoProxyConfigUrl(DWORD, std::wstring*) override {
    return E_NOTIMPL;
  }
  HRESULT GetDefaultProxyConfiguration(ProxyInfo* info) override {
    info->access_type = g_fake_http.default_access_type;
    info->proxy = HandOut(g_fake_http.default_proxy);
    info->proxy_bypass = HandOut(g_fake_http.default_proxy_bypass);
    return g_fake_http.default_proxy_result;
  }
  HRESULT GetIEProxyConfiguration(CurrentUserIEProxyConfig* config) override {
    config->auto_detect = g_fake_http.ie_auto_detect;
    config->auto_config_url = HandOut(g_fake_http.ie_auto_config_url);
    config->proxy = HandOut(g_fake_http.ie_proxy);
    config->proxy_bypass = HandOut(g_fake_http.ie_proxy_bypass);
    return g_fake_http.ie_proxy_result;
  }
  HRESULT GetProxyForUrl(HINTERNET, const wchar_t* url,
                         const AutoProxyOptions* options,
                         ProxyInfo* info) override {
    // Noted before the result is checked, so failed lookups are listed too. The separate flag
    // tells a null script address from an empty one.
    g_fake_http.lookups.push_back(
        {url, options->flags, options->auto_detect_flags,
         options->auto_config_url != nullptr,
         options->auto_config_url ? options->auto_config_url : L"",
         options->auto_logon_if_challenged});
    if (FAILED(g_fake_http.proxy_lookup_result))
      return g_fake_http.proxy_lookup_result;
    const RecordedProxy& answer = g_fake_http.proxy_lookup_answer;
    info->access_type = answer.access_type;
    // These copies are not listed in handed_out_strings, and an empty text goes out as an empty
    // string, not as null.
    info->proxy = GlobalCopy(answer.proxy);
    info->proxy_bypass = GlobalCopy(answer.bypass);
    return S_OK;
  }
  // The session handle skips Made, so open_handles and on_handle_made concern connections and
  // requests alone.
  HRESULT Open(const wchar_t*, DWORD, const wchar_t*, const wchar_t*,
               HINTERNET* session) override {
    *session = FAILED(g_fake_http.open_result) ? nullptr : NewHandle();
    return g_fake_http.open_result;
  }
  HRESULT OpenRequest(HINTERNET, const wchar_t* verb, const wchar_t* object,
                      const wchar_t*, const wchar_t*, const wchar_t**,
                      DWORD flags, HINTERNET* request) override {
    g_fake_http.verb = verb;
    g_fake_http.object_name = object;
    g_fake_http.open_flags = flags;
    // Stored before Made runs the test's callback, so that closing the request from there already
    // sets the event.
    request_ = *request = NewHandle();
    Made(*request);
    return S_OK;
  }
  HRESULT QueryAuthSchemes(HINTERNET, DWORD* supported, DWORD* first,
                           DWORD* target) override {
    *supported = g_fake_http.auth_supported;
    *first = 0;
    *target = WINHTTP_AUTH_TARGET_PROXY;
    return S_OK;
  }
  // Announces at most 1000 bytes at a time: a body of 2500 read as announced comes as 1000, 1000,
  // 500, then 0 for the end.
  HRESULT QueryDataAvailable(HINTERNET, DWORD* bytes) override {
    *bytes = static_cast<DWORD>(
        std::min<size_t>(1000, g_fake_http.body.size() - read_at_));
    return S_OK;
  }
  HRESULT QueryHeaders(HINTERNET, DWORD info_level, const wchar_t*,
                       void* buffer, DWORD* length, DWORD*) override {
    if (info_level == (WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER)) {
      *static_cast<DWORD*>(buffer) = status_;
      return S_OK;
    }
    if (info_level ==
        (WINHTTP_QUERY_CONTENT_LENGTH | WINHTTP_QUERY_FLAG_NUMBER)) {
      if (!g_fake_http.content_length) return kNotFound;
      *static_cast<DWORD*>(buffer) = g_fake_http.content_length;
      return S_OK;
    }
    if (info_level == WINHTTP_QUERY_RAW_HEADERS_CRLF) {
      const std::wstring text =
          L"HTTP/1.1 " + std::to_wstring(status_) + L" Fake\r\n\r\n";
      const DWORD bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t));
      // A null or short buffer gets the byte count needed with the terminator; success reports it
      // without. For status 200 the text has 21 characters, so 44 bytes are asked for and 42
      // reported.
      if (!buffer || *length < bytes + sizeof(wchar_t)) {
        *length = bytes + sizeof(wchar_t);
        return kInsufficient;
      }
      memcpy(buffer, text.c_str(), bytes + sizeof(wchar_t));
      *length = bytes;
      return S_OK;
    }
    return kNotFound;
  }
  HRESULT QueryOption(HINTERNET, DWORD, void*, DWORD*) override {
    return E_NOTIMPL;
  }
  HRESULT ReadData(HINTERNET, void* buffer, DWORD size, DWORD* read) override {
    const size_t count =
        std::min<size_t>(size, g_fake_http.body.size() - read_at_);
    memcpy(buffer, g_fake_http.body.data() + read_at_, count);
    read_at_ += count;
    *read = static_cast<DWORD>(count);
    // Runs after the position has moved, and also after the empty read at the end of the body.
    if (g_fake_http.on_read) g_fake_http.on_read();
    return S_OK;
  }
  // Blocking comes before the scripted results, and those before the statuses. With one failure
  // followed by S_OK and the single status 407, the first call fails and leaves the status queued,
  // the second gives 407 and the third 200.
  HRESULT ReceiveResponse(HINTERNET) override {
    if (g_fake_http.block_in_receive) {
      // Set before the wait, so a test can wait for it and then close the request.
      if (g_fake_http.blocked_event) ::SetEvent(g_fake_http.blocked_event);
      // Like a blocked WinHTTP call whose handle is closed under it.
      ::WaitForSingleObject(closed_event_, INFINITE);
      return HRESULT_FROM_WIN32(ERROR_WINHTTP_OPERATION_CANCELLED);
    }
    if (!g_fake_http.receive_results.empty()) {
      const HRESULT hr = g_fake_http.receive_results.front();
      g_fake_http.receive_results.pop_front();
      if (FAILED(hr)) return hr;
    }
    status_ = 200;
    if (!g_fake_http.statuses.empty()) {
      status_ = g_fake_http.statuses.front();
      g_fake_http.statuses.pop_front();
    }
    // A request sent again, for instance after a 407, gets the whole body from its start.
    read_at_ = 0;
    return S_OK;
  }
  HRESULT SendRequest(HINTERNET, const wchar_t*, DWORD, const void*, DWORD,
                      DWORD) override {
    ++g_fake_http.sends;
    return S_OK;
  }
  HRESULT SetCredentials(HINTERNET, DWORD targets, DWORD scheme,
                         const wchar_t* user, const wchar_t* password) override {
    // Records the scheme just for proxy credentials whose user and password are non-null and
    // empty; other calls succeed without a trace.
    if (targets == WINHTTP_AUTH_TARGET_PROXY && user && !*user && password &&
        !*password)
      g_fake_http.credential_schemes.push_back(scheme);
    return S_OK;
  }
  HRESULT SetDefaultProxyConfiguration(const ProxyInfo&) override {
    return E_NOTIMPL;
  }
  HRESULT SetOption(HINTERNET handle, DWORD option, const void* buffer,
                    DWORD length) override {
    // Four-byte options are listed here whatever they are, so a disabled feature appears both here
    // and in disabled_features. Recording ignores the scripted result returned at the end.
    if (length == sizeof(DWORD)) {
      g_fake_http.dword_options_set.push_back(
          {handle, option, *static_cast<const DWORD*>(buffer)});
    }
    if (option == WINHTTP_OPTION_PROXY && length == sizeof(ProxyInfo)) {
      const ProxyInfo* info = static_cast<const ProxyInfo*>(buffer);
      // The texts are copied now, as the caller's buffer may not outlast the call; "(null)" keeps
      // a null pointer apart from an empty string.
      g_fake_http.proxies_set.push_back(
          {info->access_type, info->proxy ? info->proxy : L"(null)",
           info->proxy_bypass ? info->proxy_bypass : L"(null)"});
    } else if (option == WINHTTP_OPTION_DISABLE_FEATURE && length == 4) {
      g_fake_http.disabled_features.push_back(
          *static_cast<const DWORD*>(buffer));
    }
    return g_fake_http.set_option_result;
  }
  WINHTTP_STATUS_CALLBACK SetStatusCallback(HINTERNET, WINHTTP_STATUS_CALLBACK,
                                            DWORD) override {
    return nullptr;
  }
  HRESULT SetTimeouts(HINTERNET handle, int resolve_ms, int connect_ms,
                      int send_ms, int receive_ms) override {
    g_fake_http.timeouts_set.push_back(
        {handle, resolve_ms, connect_ms, send_ms, receive_ms});
    return g_fake_http.set_timeouts_result;
  }
  HRESULT WriteData(HINTERNET, const void*, DWORD, DWORD*) override {
    return E_NOTIMPL;
  }

 private:
  static HINTERNET NewHandle() {
    // Shared by all clients and untouched by Reset, so handles are not reused between tests. The
    // first is 0x1001, since the increment returns the new value.
    static LONG next = 0x1000;
    return reinterpret_cast<HINTERNET>(
        static_cast<INT_PTR>(::InterlockedIncrement(&next)));
  }

  static wchar_t* HandOut(const wchar_t* text) {
    if (text == nullptr) return nullptr;
    wchar_t* copy = GlobalCopy(text);
    // Keeps the address for comparison; the receiver may have freed the memory, so it must not be
    // read through this list.
    g_fake_http.handed_out_strings.push_back(copy);
    return copy;
  }

  static void Made(HINTERNET handle) {
    // Inserted before the callback, which therefore finds the new handle among the open ones.
    g_fake_http.open_handles.insert(handle);
    if (g_fake_http.on_handle_made) g_fake_http.on_handle_made();
  }

  HANDLE closed_event_;
  // Holds the latest request, so closing a connection or session does not release a blocked
  // receive.
  HINTERNET request_ = nullptr;
  DWORD status_ = 0;
  size_t read_at_ = 0;
};

}  // namespace

// The caller owns the client; clients_alive drops when it is deleted.
HttpClient* CreateFakeHttpClient() { return new FakeHttpClient; }

}  // namespace quelm
