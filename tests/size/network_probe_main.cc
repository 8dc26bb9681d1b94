// Entry point of the network size probe: the stub's own entry point, whose
// failure ping sends one GET to the report host through the process-wide
// network configuration, a NetworkRequest and a SimpleRequest over the real
// WinHTTP client. It exists so that the size budget and the import checks
// see the network stack linked into a stub before the failure report uses
// it; it is built like a stub and never shipped.
#include <windows.h>

#include <stdint.h>

#include <string>
#include <vector>

#include "net/network_config.h"
#include "net/network_request.h"
#include "net/simple_request.h"
#include "report/report_host.h"
#include "setup/dll_search.h"
#include "setup/install_flow.h"
#include "setup/windows_setup_platform.h"

namespace {

class NetworkProbePlatform : public WindowsSetupPlatform {
 public:
  void SendFailurePing(const std::wstring&, DWORD) override {
    quelm::NetworkConfig& config = quelm::NetworkConfig::Instance();
    if (!config.initialized() && FAILED(config.Initialize(nullptr))) return;
    quelm::NetworkRequest request(config.session_handle(), config.session_token());
    request.AddHttpRequest(new quelm::SimpleRequest);
    std::vector<uint8_t> response;
    request.Get(std::wstring(L"http://") + kReportHost + L"/probe", &response);
  }
};

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR command_line, int) {
  HardenDllSearch();
  NetworkProbePlatform platform;
  return static_cast<int>(RunInstallFlow(platform, command_line));
}
