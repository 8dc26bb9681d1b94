#include "net/proxy_detectors.h"

#include <memory>

#include "base/reg_key.h"
#include "net/http_client.h"

namespace quelm {

namespace {

// A string that WinHTTP allocated and handed over; freed with GlobalFree when
// the owner goes out of scope, whatever path the caller takes.
class GlobalString {
 public:
  explicit GlobalString(wchar_t* text) : text_(text) {}
  ~GlobalString() {
    if (text_ != nullptr) ::GlobalFree(text_);
  }
  GlobalString(const GlobalString&) = delete;
  GlobalString& operator=(const GlobalString&) = delete;

  // The empty string for a null text.
  const wchar_t* Text() const { return text_ != nullptr ? text_ : L""; }

 private:
  wchar_t* text_;
};

// Empties the fields of `config` that the detectors below do not set
// themselves, so that the record holds only what the source offers.
void ClearUnset(ProxyConfig* config) {
  config->auto_detect = false;
  config->auto_config_url.clear();
  config->proxy_bypass.clear();
}

// A new client from the registry, initialized: S_OK, E_UNEXPECTED when none is
// registered, or the error of its initialization.
HRESULT MakeClient(std::unique_ptr<HttpClient>* client) {
  client->reset(CreateHttpClient());
  if (!*client) return E_UNEXPECTED;
  return (*client)->Initialize();
}

}  // namespace

HRESULT ZorvanProxyDetector::Detect(ProxyConfig* config) {
  RegKey key;
  HRESULT hr = key.Open(key_name_, KEY_READ);
  if (FAILED(hr)) return hr;
  std::wstring host;
  hr = key.GetValue(L"ProxyHost", &host);
  if (FAILED(hr)) return hr;
  DWORD port = 0;
  hr = key.GetValue(L"ProxyPort", &port);
  if (FAILED(hr)) return hr;

  ClearUnset(config);
  // wsprintfW writes at most 1024 characters, terminator included; a longer
  // host is cut there.
  wchar_t proxy[1025];
  ::wsprintfW(proxy, L"%s:%d", host.c_str(), static_cast<int>(port));
  config->proxy = proxy;
  config->source = L"Zorvan";
  return S_OK;
}

HRESULT IEProxyDetector::Detect(ProxyConfig* config) {
  if (is_running_as_system_()) return E_FAIL;
  std::unique_ptr<HttpClient> client;
  HRESULT hr = MakeClient(&client);
  if (FAILED(hr)) return hr;

  CurrentUserIEProxyConfig ie_config = {};
  hr = client->GetIEProxyConfiguration(&ie_config);
  // The client copies the strings out whatever the result; they are ours.
  const GlobalString auto_config_url(ie_config.auto_config_url);
  const GlobalString proxy(ie_config.proxy);
  const GlobalString proxy_bypass(ie_config.proxy_bypass);
  if (FAILED(hr)) return hr;

  config->source = L"IE";
  config->auto_detect = ie_config.auto_detect;
  config->auto_config_url = auto_config_url.Text();
  config->proxy = proxy.Text();
  config->proxy_bypass = proxy_bypass.Text();
  return S_OK;
}

HRESULT DefaultProxyDetector::Detect(ProxyConfig* config) {
  std::unique_ptr<HttpClient> client;
  HRESULT hr = MakeClient(&client);
  if (FAILED(hr)) return hr;

  ProxyInfo info = {};
  hr = client->GetDefaultProxyConfiguration(&info);
  const GlobalString proxy(info.proxy);
  const GlobalString proxy_bypass(info.proxy_bypass);
  if (FAILED(hr)) return hr;
  if (info.access_type != WINHTTP_ACCESS_TYPE_NAMED_PROXY) return E_FAIL;

  ClearUnset(config);
  config->source = L"winhttp";
  config->proxy = proxy.Text();
  config->proxy_bypass = proxy_bypass.Text();
  return S_OK;
}

}  // namespace quelm
