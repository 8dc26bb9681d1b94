// NetworkRequest: one logical HTTP request that hides how it gets out. Before
// each pass it asks the network configuration for fresh proxy configurations,
// adds the WPAD fall-back, and tries them in order with each of its HTTP
// requests until one succeeds; when all fail, the first configuration's
// error is reported. The whole send impersonates the session token.
#ifndef ZORVAN_NET_NETWORK_REQUEST_H_
#define ZORVAN_NET_NETWORK_REQUEST_H_

#include <string>
#include <vector>

#include "net/http_request_interface.h"
#include "net/network_config.h"
#include "net/pointer_list.h"
#include "net/proxy_config.h"

namespace quelm {

class NetworkRequest {
 public:
  // The pair NetworkConfig::session_handle() and session_token(); neither is
  // owned.
  NetworkRequest(HINTERNET session_handle, HANDLE session_token);
  virtual ~NetworkRequest();
  NetworkRequest(const NetworkRequest&) = delete;
  NetworkRequest& operator=(const NetworkRequest&) = delete;

  // Takes ownership of the request.
  void AddHttpRequest(HttpRequestInterface* http_request);

  // GETs `url`; the reported attempt's body goes into `response` (may be
  // null), its status and headers stay readable below.
  HRESULT Get(const std::wstring& url, std::vector<uint8_t>* response);

  int http_status_code() const { return http_status_code_; }
  const std::wstring& response_headers() const { return response_headers_; }

 protected:
  // Seams for tests; the program uses these defaults.
  virtual NetworkConfig& network_config() { return NetworkConfig::Instance(); }
  virtual bool IsConnected();
  // The back-off between passes: waits on the cancel event.
  virtual void WaitBeforePass(DWORD wait_ms);

  // No operation of the program changes these: a send makes one pass.
  int num_retries_;
  int time_between_retries_ms_;
  HANDLE cancel_event_;

 private:
  // What one attempt left: its status, raw headers and body.
  struct Attempt {
    int status = 0;
    std::wstring headers;
    std::vector<uint8_t> body;
  };

  HRESULT DoSendWithRetries();
  void DetectProxyConfigurations();
  // The walk over the configurations, each with DoSendWithConfig, and the
  // walk over the requests, each with SendWithRequest, follow the same rules
  // and share one routine.
  HRESULT DoSendWithConfigs(Attempt* attempt) { return Walk(false, attempt); }
  HRESULT DoSendWithConfig(Attempt* attempt) { return Walk(true, attempt); }
  HRESULT Walk(bool over_requests, Attempt* attempt);
  HRESULT SendWithRequest(Attempt* attempt);
  // The status, headers and body that `request` holds after a send.
  static void ReadResults(HttpRequestInterface* request, Attempt* attempt);

  // Owned HttpRequestInterface pointers, in the order they were added.
  PointerList http_requests_;
  std::vector<ProxyConfig> configurations_;
  std::wstring url_;
  const void* request_buffer_;
  DWORD request_buffer_length_;
  std::wstring filename_;
  std::wstring additional_headers_;
  bool low_priority_;
  int http_status_code_;
  std::wstring response_headers_;
  std::vector<uint8_t>* response_;
  HINTERNET session_handle_;
  HANDLE session_token_;
  ProgressObserver* callback_;
  HttpRequestInterface* cur_http_request_;
  const ProxyConfig* cur_network_config_;
};

// HTTP status to result: 200, 204, 206 and 304 succeed; another status from
// 100 to 505 gives NET_E_HTTP_STATUS_BASE + status; anything else
// NET_E_HTTP_STATUS_OTHER.
HRESULT HResultFromHttpStatus(int status);

}  // namespace quelm

#endif  // ZORVAN_NET_NETWORK_REQUEST_H_
