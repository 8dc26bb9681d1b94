// One proxy configuration (ProxyConfig), its duplicate key, and the contract
// of the detectors that produce configurations from the machine's settings.
#ifndef ZORVAN_NET_PROXY_CONFIG_H_
#define ZORVAN_NET_PROXY_CONFIG_H_

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace quelm {

struct ProxyConfig {
  // The values of direct and named equal WINHTTP_ACCESS_TYPE_NO_PROXY and
  // WINHTTP_ACCESS_TYPE_NAMED_PROXY.
  enum { kDirect = 1, kAuto = 2, kNamed = 3 };

  // Auto when automatic detection is on or a script URL is given, else named
  // when a proxy is given, else direct.
  int Kind() const;

  std::wstring source;  // who produced it: "Zorvan", "FireFox", "IE", ...
  bool auto_detect = false;
  std::wstring auto_config_url;
  std::wstring proxy;         // WinHTTP's proxy list form
  std::wstring proxy_bypass;  // WinHTTP's bypass list form
};

// 32-bit FNV-1 over the UTF-16 code units of `text` (multiply, then xor).
uint32_t Fnv1Hash(const std::wstring& text);

// The duplicate key: the hashes of bypass, proxy and script URL, the
// auto-detect bit and a constant, combined by xor. `source` is not part of it.
uint32_t DuplicateKey(const ProxyConfig& config);

// Keeps the first configuration of each duplicate key, in order.
void RemoveDuplicates(std::vector<ProxyConfig>* configs);

class ProxyDetectorInterface {
 public:
  // Receives a default ProxyConfig and fills what the source offers. A
  // failure code means the source offers nothing; the record is dropped.
  virtual HRESULT Detect(ProxyConfig* config) = 0;
  virtual ~ProxyDetectorInterface() {}
};

}  // namespace quelm

#endif  // ZORVAN_NET_PROXY_CONFIG_H_
