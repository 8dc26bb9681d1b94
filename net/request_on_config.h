// Test helper: a NetworkRequest that walks the configurations of a
// NetworkConfig of the test's own instead of the process-wide one.
#ifndef ZORVAN_NET_REQUEST_ON_CONFIG_H_
#define ZORVAN_NET_REQUEST_ON_CONFIG_H_

#include "net/network_config.h"
#include "net/network_request.h"

namespace quelm {

class RequestOnConfig : public NetworkRequest {
 public:
  // The session and token of `config`, which must outlive the request.
  explicit RequestOnConfig(NetworkConfig* config)
      : NetworkRequest(config->session_handle(), config->session_token()),
        config_(config) {}

 protected:
  NetworkConfig& network_config() override { return *config_; }

 private:
  NetworkConfig* config_;
};

}  // namespace quelm

#endif  // ZORVAN_NET_REQUEST_ON_CONFIG_H_
