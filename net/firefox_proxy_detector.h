// FirefoxProxyDetector: the proxy settings of the user's default Firefox
// profile, read from its prefs.js, with the last result kept while the file
// does not change. Also the steps it is made of.
#ifndef ZORVAN_NET_FIREFOX_PROXY_DETECTOR_H_
#define ZORVAN_NET_FIREFOX_PROXY_DETECTOR_H_

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

#include "net/proxy_config.h"

namespace quelm {

class FirefoxProxyDetector : public ProxyDetectorInterface {
 public:
  FirefoxProxyDetector();
  // Tests stand in for the LocalSystem question, which Wine cannot answer yes.
  explicit FirefoxProxyDetector(bool (*is_running_as_system)());
  ~FirefoxProxyDetector() override;

  // E_FAIL as LocalSystem; else the settings of the default profile's
  // prefs.js ("FireFox"), from the cache when the profile, the file and its
  // last-write time are those of the last successful parse.
  HRESULT Detect(ProxyConfig* config) override;

 private:
  bool (*is_running_as_system_)();
  std::wstring cached_profile_name_;
  std::wstring cached_prefs_path_;
  int64_t cached_prefs_time_ = 0;
  std::unique_ptr<ProxyConfig> cached_config_;
};

// Resets `config`, names the source "FireFox" and fills it from the proxy
// preferences of the file: network.proxy.type as bits (4 auto-detect, 2 the
// auto-config URL, 1 the proxy list). The error of opening the file;
// E_UNEXPECTED for a type that is not a 32-bit decimal number; E_INVALIDARG
// for a port outside 1 to 65535.
HRESULT ParsePrefsFile(ProxyConfig* config, const wchar_t* path);

// "http=HOST:PORT;https=HOST:PORT" from the captured texts (hosts may carry
// their quotes); a part without its host is left out, a port text is written
// as it is. E_INVALIDARG for a port text that is not a number from 1 to 65535.
HRESULT BuildProxyList(const std::wstring& http_host, const std::wstring& http_port,
                       const std::wstring& ssl_host, const std::wstring& ssl_port,
                       std::wstring* list);

// The last-write time of a file or directory.
HRESULT GetFileLastWriteTime(const wchar_t* path, FILETIME* time);

}  // namespace quelm

#endif  // ZORVAN_NET_FIREFOX_PROXY_DETECTOR_H_
