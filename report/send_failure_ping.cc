/*
 * Chains the steps of one report so that the first failing HRESULT ends it, with the GET last,
 * once both the network setup and the URL have succeeded.
 */
#include "report/send_failure_ping.h"

#include <string>
#include <vector>

#include "net/network_config.h"
#include "net/network_request.h"
#include "net/network_startup.h"
#include "net/simple_request.h"
#include "report/failure_ping.h"

HRESULT SendFailurePing(const wchar_t* command_line, uint32_t error_code) {
  const std::wstring brand = ExtractBrand(command_line);

  const HRESULT hr = quelm::InitializeNetworkConfig();
  if (FAILED(hr)) return hr;

  // Must follow the successful setup above, since the request takes its session handle and token
  // from this shared instance.
  const quelm::NetworkConfig& config = quelm::NetworkConfig::Instance();
  quelm::NetworkRequest request(config.session_handle(), config.session_token());
  request.AddHttpRequest(new quelm::SimpleRequest);  // owned by the request from here

  std::wstring url;
  const HRESULT url_hr = BuildFailurePingUrlForBrand(brand, error_code, &url);
  if (FAILED(url_hr)) return url_hr;

  std::vector<uint8_t> response;  // not looked at
  return request.Get(url, &response);
}
