// WinHttp: the HttpClient that forwards every operation to the WinHTTP
// library, which is loaded at run time from the system directory and shared by
// all clients of the process.
#ifndef ZORVAN_NET_WINHTTP_H_
#define ZORVAN_NET_WINHTTP_H_

#include <string>

#include "net/http_client.h"

namespace quelm {

class WinHttp : public HttpClient {
 public:
  WinHttp() : initialized_(false) {}
  WinHttp(const WinHttp&) = delete;
  WinHttp& operator=(const WinHttp&) = delete;

  HRESULT Initialize() override;
  HRESULT AddRequestHeaders(HINTERNET request, const wchar_t* headers,
                            DWORD length, DWORD modifiers) override;
  HRESULT CheckPlatform() override;
  HRESULT Close(HINTERNET handle) override;
  HRESULT Connect(HINTERNET session, const wchar_t* server, INTERNET_PORT port,
                  HINTERNET* connection) override;
  HRESULT CrackUrl(const wchar_t* url, DWORD flags, std::wstring* scheme,
                   std::wstring* host, int* port, std::wstring* path,
                   std::wstring* extra_info) override;
  HRESULT CreateUrl(const wchar_t* scheme, const wchar_t* host, int port,
                    const wchar_t* path, const wchar_t* extra_info, DWORD flags,
                    std::wstring* url) override;
  HRESULT DetectAutoProxyConfigUrl(DWORD flags, std::wstring* url) override;
  HRESULT GetDefaultProxyConfiguration(ProxyInfo* proxy_info) override;
  HRESULT GetIEProxyConfiguration(
      CurrentUserIEProxyConfig* proxy_config) override;
  HRESULT GetProxyForUrl(HINTERNET session, const wchar_t* url,
                         const AutoProxyOptions* options,
                         ProxyInfo* proxy_info) override;
  HRESULT Open(const wchar_t* user_agent, DWORD access_type,
               const wchar_t* proxy, const wchar_t* bypass,
               HINTERNET* session) override;
  HRESULT OpenRequest(HINTERNET connection, const wchar_t* verb,
                      const wchar_t* object_name, const wchar_t* version,
                      const wchar_t* referrer, const wchar_t** accept_types,
                      DWORD flags, HINTERNET* request) override;
  HRESULT QueryAuthSchemes(HINTERNET request, DWORD* supported, DWORD* first,
                           DWORD* target) override;
  HRESULT QueryDataAvailable(HINTERNET request, DWORD* bytes) override;
  HRESULT QueryHeaders(HINTERNET request, DWORD info_level,
                       const wchar_t* name, void* buffer, DWORD* length,
                       DWORD* index) override;
  HRESULT QueryOption(HINTERNET handle, DWORD option, void* buffer,
                      DWORD* length) override;
  HRESULT ReadData(HINTERNET request, void* buffer, DWORD size,
                   DWORD* read) override;
  HRESULT ReceiveResponse(HINTERNET request) override;
  HRESULT SendRequest(HINTERNET request, const wchar_t* headers,
                      DWORD headers_length, const void* optional_data,
                      DWORD optional_length, DWORD total_length) override;
  HRESULT SetCredentials(HINTERNET request, DWORD auth_targets,
                         DWORD auth_scheme, const wchar_t* user_name,
                         const wchar_t* password) override;
  HRESULT SetDefaultProxyConfiguration(const ProxyInfo& proxy_info) override;
  HRESULT SetOption(HINTERNET handle, DWORD option, const void* buffer,
                    DWORD length) override;
  WINHTTP_STATUS_CALLBACK SetStatusCallback(HINTERNET handle,
                                            WINHTTP_STATUS_CALLBACK callback,
                                            DWORD notification_flags) override;
  HRESULT SetTimeouts(HINTERNET handle, int resolve_ms, int connect_ms,
                      int send_ms, int receive_ms) override;
  HRESULT WriteData(HINTERNET request, const void* buffer, DWORD size,
                    DWORD* written) override;

  bool initialized() const { return initialized_; }

 private:
  bool initialized_;
};

// Loads "winhttp", else "winhttp5", by full path from the system directory
// and looks up every entry point the client uses. True when the table is
// (already) complete; otherwise the table is left clear and the last error
// says why. Call only under the load lock (WinHttp::Initialize does).
bool LoadWinHttp();

// As LoadWinHttp, from `directory` instead of the system directory. The
// program loads only from the system directory; tests use this to show the
// fall-back to "winhttp5" and a library that lacks an entry point.
bool LoadWinHttpFromDirectory(const std::wstring& directory);

// Frees the library when it is loaded and clears the table. Runs at exit.
void UnloadWinHttp();

// The module handle of the loaded library, or null.
HMODULE LoadedWinHttpModule();

// Creator for the client registry.
HttpClient* CreateWinHttpClient();

}  // namespace quelm

#endif  // ZORVAN_NET_WINHTTP_H_
