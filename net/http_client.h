// HttpClient: the one way the program reaches WinHTTP. Users ask the client
// registry for a client (CreateHttpClient) and never name the implementation,
// so a test program can put its own client under the same interface.
#ifndef ZORVAN_NET_HTTP_CLIENT_H_
#define ZORVAN_NET_HTTP_CLIENT_H_

#include <windows.h>
#include <winhttp.h>

#include <string>

namespace quelm {

// Same layout as WINHTTP_PROXY_INFO, so it can be handed to
// WinHttpSetOption(WINHTTP_OPTION_PROXY). When WinHTTP filled it, the strings
// were allocated by WinHTTP and the receiver frees them with GlobalFree.
struct ProxyInfo {
  DWORD access_type;  // WINHTTP_ACCESS_TYPE_NO_PROXY (1) or _NAMED_PROXY (3)
  wchar_t* proxy;
  wchar_t* proxy_bypass;
};

// The user's Internet Explorer proxy settings. The strings were allocated by
// WinHTTP; the receiver frees them with GlobalFree.
struct CurrentUserIEProxyConfig {
  bool auto_detect;
  wchar_t* auto_config_url;
  wchar_t* proxy;
  wchar_t* proxy_bypass;
};

struct AutoProxyOptions {
  DWORD flags;              // WINHTTP_AUTOPROXY_* bits
  DWORD auto_detect_flags;  // WINHTTP_AUTO_DETECT_TYPE_* bits
  const wchar_t* auto_config_url;  // may be null
  bool auto_logon_if_challenged;
};

// Every operation but SetStatusCallback returns S_OK when the WinHTTP call
// succeeded and otherwise the HRESULT of the thread's last error, taken right
// after the failing call. Handles are WinHTTP HINTERNET values.
class HttpClient {
 public:
  virtual ~HttpClient() {}

  // Loads WinHTTP once per process (under the load lock); later calls on an
  // initialized client return S_OK at once.
  virtual HRESULT Initialize() = 0;
  virtual HRESULT AddRequestHeaders(HINTERNET request, const wchar_t* headers,
                                    DWORD length, DWORD modifiers) = 0;
  virtual HRESULT CheckPlatform() = 0;
  virtual HRESULT Close(HINTERNET handle) = 0;
  // `connection` always receives the returned handle (null on failure).
  virtual HRESULT Connect(HINTERNET session, const wchar_t* server,
                          INTERNET_PORT port, HINTERNET* connection) = 0;
  // Each output may be null. On failure the string outputs hold unspecified
  // text.
  virtual HRESULT CrackUrl(const wchar_t* url, DWORD flags,
                           std::wstring* scheme, std::wstring* host, int* port,
                           std::wstring* path, std::wstring* extra_info) = 0;
  // Null strings and a port of 0 are left out of the URL.
  virtual HRESULT CreateUrl(const wchar_t* scheme, const wchar_t* host,
                            int port, const wchar_t* path,
                            const wchar_t* extra_info, DWORD flags,
                            std::wstring* url) = 0;
  virtual HRESULT DetectAutoProxyConfigUrl(DWORD flags, std::wstring* url) = 0;
  virtual HRESULT GetDefaultProxyConfiguration(ProxyInfo* proxy_info) = 0;
  virtual HRESULT GetIEProxyConfiguration(
      CurrentUserIEProxyConfig* proxy_config) = 0;
  virtual HRESULT GetProxyForUrl(HINTERNET session, const wchar_t* url,
                                 const AutoProxyOptions* options,
                                 ProxyInfo* proxy_info) = 0;
  // A synchronous session; `session` always receives the returned handle.
  virtual HRESULT Open(const wchar_t* user_agent, DWORD access_type,
                       const wchar_t* proxy, const wchar_t* bypass,
                       HINTERNET* session) = 0;
  virtual HRESULT OpenRequest(HINTERNET connection, const wchar_t* verb,
                              const wchar_t* object_name,
                              const wchar_t* version, const wchar_t* referrer,
                              const wchar_t** accept_types, DWORD flags,
                              HINTERNET* request) = 0;
  virtual HRESULT QueryAuthSchemes(HINTERNET request, DWORD* supported,
                                   DWORD* first, DWORD* target) = 0;
  virtual HRESULT QueryDataAvailable(HINTERNET request, DWORD* bytes) = 0;
  virtual HRESULT QueryHeaders(HINTERNET request, DWORD info_level,
                               const wchar_t* name, void* buffer,
                               DWORD* length, DWORD* index) = 0;
  virtual HRESULT QueryOption(HINTERNET handle, DWORD option, void* buffer,
                              DWORD* length) = 0;
  // `read` is stored only on success.
  virtual HRESULT ReadData(HINTERNET request, void* buffer, DWORD size,
                           DWORD* read) = 0;
  virtual HRESULT ReceiveResponse(HINTERNET request) = 0;
  virtual HRESULT SendRequest(HINTERNET request, const wchar_t* headers,
                              DWORD headers_length, const void* optional_data,
                              DWORD optional_length, DWORD total_length) = 0;
  virtual HRESULT SetCredentials(HINTERNET request, DWORD auth_targets,
                                 DWORD auth_scheme, const wchar_t* user_name,
                                 const wchar_t* password) = 0;
  virtual HRESULT SetDefaultProxyConfiguration(const ProxyInfo& proxy_info) = 0;
  virtual HRESULT SetOption(HINTERNET handle, DWORD option, const void* buffer,
                            DWORD length) = 0;
  // Returns WinHTTP's own result: the previous callback, or
  // WINHTTP_INVALID_STATUS_CALLBACK on failure.
  virtual WINHTTP_STATUS_CALLBACK SetStatusCallback(
      HINTERNET handle, WINHTTP_STATUS_CALLBACK callback,
      DWORD notification_flags) = 0;
  virtual HRESULT SetTimeouts(HINTERNET handle, int resolve_ms, int connect_ms,
                              int send_ms, int receive_ms) = 0;
  virtual HRESULT WriteData(HINTERNET request, const void* buffer, DWORD size,
                            DWORD* written) = 0;

  // A header as text. A first call without a buffer learns the size; unless it
  // fails with ERROR_INSUFFICIENT_BUFFER its result is returned and `value`
  // stays untouched.
  HRESULT QueryHeadersString(HINTERNET request, DWORD info_level,
                             const wchar_t* name, std::wstring* value);
  // A header as a 32-bit number (WINHTTP_QUERY_FLAG_NUMBER).
  HRESULT QueryHeadersNumber(HINTERNET request, DWORD info_level,
                             DWORD* value);

  // Installed on requests; it returns at once for every notification. It may
  // run on a thread of WinHTTP's choosing and so touches nothing.
  static void CALLBACK StatusCallback(HINTERNET handle, DWORD_PTR context,
                                      DWORD status, void* information,
                                      DWORD information_length);
};

// The client registry: client kinds mapped to creators, filled during static
// initialization. The WinHTTP client is kind 0; nothing else is registered by
// the program itself.
const int kWinHttpClientKind = 0;
typedef HttpClient* (*HttpClientCreator)();

// Adds a creator for a kind. An existing entry for the kind is kept; returns
// whether this creator was inserted.
bool RegisterHttpClientCreator(int kind, HttpClientCreator creator);

// A new client of kind 0, else of kind 1, else null. The caller owns it.
HttpClient* CreateHttpClient();

}  // namespace quelm

#endif  // ZORVAN_NET_HTTP_CLIENT_H_
