// The proxy detectors over the machine's own settings: the developer registry
// key, the current user's Internet Explorer settings and the WinHTTP default
// configuration. Each fills one ProxyConfig when its source holds usable
// settings. The Firefox detector lives in firefox_proxy_detector.h.
#ifndef ZORVAN_NET_PROXY_DETECTORS_H_
#define ZORVAN_NET_PROXY_DETECTORS_H_

#include <windows.h>

#include <string>

#include "base/user_context.h"
#include "net/proxy_config.h"

namespace quelm {

// Reads "ProxyHost" (a string, environment variables expanded) and
// "ProxyPort" (a DWORD) from a registry key that a developer sets by hand, and
// offers "host:port" with the port as a signed number. Source "Zorvan".
class ZorvanProxyDetector : public ProxyDetectorInterface {
 public:
  // `full_key_name` as RegKey takes it, e.g. "HKLM\Software\...\"; the text
  // is not copied and must outlive the detector (the program passes a
  // literal).
  explicit ZorvanProxyDetector(const wchar_t* full_key_name)
      : key_name_(full_key_name) {}

  // The registry error (0x80070002 for a missing key or value) when the key or
  // either value cannot be read.
  HRESULT Detect(ProxyConfig* config) override;

 private:
  const wchar_t* key_name_;
};

// The calling thread's user's Internet Explorer settings, read through
// WinHTTP. Offered even when every setting is empty (a direct connection).
// Source "IE". Fails with E_FAIL when the caller runs as LocalSystem, whose own
// settings say nothing about the user's network.
class IEProxyDetector : public ProxyDetectorInterface {
 public:
  IEProxyDetector() : is_running_as_system_(&::IsRunningAsSystem) {}
  // Tests answer who the caller runs as; Wine cannot run as LocalSystem.
  explicit IEProxyDetector(bool (*is_running_as_system)())
      : is_running_as_system_(is_running_as_system) {}

  HRESULT Detect(ProxyConfig* config) override;

 private:
  bool (*is_running_as_system_)();
};

// The WinHTTP default configuration; offered only when it names a proxy.
// Source "winhttp".
class DefaultProxyDetector : public ProxyDetectorInterface {
 public:
  // E_FAIL when the default is direct access or was never set.
  HRESULT Detect(ProxyConfig* config) override;
};

}  // namespace quelm

#endif  // ZORVAN_NET_PROXY_DETECTORS_H_
