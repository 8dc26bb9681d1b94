// NetworkConfig: the process-wide network state every request shares: the
// one WinHTTP session (opened without a proxy), the token of the user whose
// network settings apply, the proxy detectors and what they found last.
#ifndef ZORVAN_NET_NETWORK_CONFIG_H_
#define ZORVAN_NET_NETWORK_CONFIG_H_

#include <memory>
#include <string>
#include <vector>

#include "base/lock.h"
#include "net/http_client.h"
#include "net/pointer_list.h"
#include "net/proxy_config.h"

namespace quelm {

class NetworkConfig {
 public:
  // The process-wide instance, created at the first call on the main thread
  // and never destroyed.
  static NetworkConfig& Instance();

  // Tests make their own instances; the program uses Instance() only.
  NetworkConfig();
  ~NetworkConfig();
  NetworkConfig(const NetworkConfig&) = delete;
  NetworkConfig& operator=(const NetworkConfig&) = delete;

  // Reads the process user's SID, makes an HTTP client and opens the
  // synchronous session without a proxy, with time-outs that bound a
  // request's whole proxy walk; keeps `session_token` (which it then owns;
  // may be null).
  HRESULT Initialize(HANDLE session_token);

  // Appends a detector and takes ownership of it.
  void AddDetector(ProxyDetectorInterface* detector);

  // Asks every detector, in registration order, for a configuration and keeps
  // those that succeeded. Always S_OK.
  HRESULT Detect();

  std::vector<ProxyConfig> GetConfigurations() const;

  HINTERNET session_handle() const { return session_handle_; }
  HANDLE session_token() const { return session_token_; }
  bool initialized() const { return initialized_; }
  const std::wstring& user_sid() const { return user_sid_; }

 private:
  std::vector<ProxyConfig> configurations_;
  // Owned ProxyDetectorInterface pointers, in registration order.
  PointerList detectors_;
  std::wstring user_sid_;
  mutable LLock lock_;
  bool initialized_;
  HINTERNET session_handle_;
  HANDLE session_token_;
  std::unique_ptr<HttpClient> http_client_;
};

}  // namespace quelm

#endif  // ZORVAN_NET_NETWORK_CONFIG_H_
