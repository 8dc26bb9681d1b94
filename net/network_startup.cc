#include "net/network_startup.h"

#include "base/user_context.h"
#include "net/firefox_proxy_detector.h"
#include "net/network_startup_seams.h"
#include "net/proxy_detectors.h"

namespace quelm {

namespace {

// The developer key that overrides every other source when it exists.
const wchar_t kDeveloperProxyKey[] = L"HKLM\\Software\\Zorvan\\RezaruDur\\";

}  // namespace

HRESULT InitializeNetworkConfigWith(NetworkConfig* config,
                                    const NetworkStartupOps& ops) {
  if (config->initialized()) return S_FALSE;

  bool is_system = false;
  const HRESULT hr = ops.is_local_system(&is_system);
  if (FAILED(hr)) return hr;

  // As LocalSystem, the network settings that matter are the logged-on
  // user's. Without such a user the process goes on as itself.
  HANDLE token = nullptr;
  if (is_system) ops.get_logged_on_user_token(&token);

  const HRESULT initialized = config->Initialize(token);
  if (FAILED(initialized)) {
    if (token != nullptr) ::CloseHandle(token);
    return initialized;
  }

  // The configuration owns the token now. The detectors are made as that
  // user, so that the default-browser query reads that user's choice.
  // The order is fixed: developer key, Firefox (only as the default
  // browser; a failed query counts as not Firefox), Internet Explorer,
  // WinHTTP default.
  ScopedImpersonation impersonation(config->session_token());
  config->AddDetector(new ZorvanProxyDetector(kDeveloperProxyKey));
  BrowserType browser = BROWSER_UNKNOWN;
  if (SUCCEEDED(ops.get_default_browser_type(&browser)) &&
      browser == BROWSER_FIREFOX) {
    config->AddDetector(new FirefoxProxyDetector());
  }
  config->AddDetector(new IEProxyDetector());
  config->AddDetector(new DefaultProxyDetector());
  return S_OK;
}

HRESULT InitializeNetworkConfig() {
  static const NetworkStartupOps kSystemOps = {
      &::IsLocalSystem, &::GetLoggedOnUserToken, &GetDefaultBrowserType};
  return InitializeNetworkConfigWith(&NetworkConfig::Instance(), kSystemOps);
}

}  // namespace quelm
