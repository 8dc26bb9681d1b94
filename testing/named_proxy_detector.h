// Test support: a proxy detector that always answers one fixed configuration
// (its source name and proxy list), for tests and benches that walk a list of
// configurations without the real detectors.
#ifndef ZORVAN_TESTING_NAMED_PROXY_DETECTOR_H_
#define ZORVAN_TESTING_NAMED_PROXY_DETECTOR_H_

#include "net/proxy_config.h"

class NamedProxyDetector : public quelm::ProxyDetectorInterface {
 public:
  NamedProxyDetector(const wchar_t* source, const wchar_t* proxy)
      : source_(source), proxy_(proxy) {}
  HRESULT Detect(quelm::ProxyConfig* config) override {
    config->source = source_;
    config->proxy = proxy_;
    return S_OK;
  }

 private:
  const wchar_t* source_;
  const wchar_t* proxy_;
};

#endif  // ZORVAN_TESTING_NAMED_PROXY_DETECTOR_H_
