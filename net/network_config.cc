#include "net/network_config.h"

#include "base/user_context.h"
#include "net/net_errors.h"

namespace quelm {

NetworkConfig& NetworkConfig::Instance() {
  // Never destroyed: the session, token, client and detectors last until the
  // process ends.
  static NetworkConfig* instance = new NetworkConfig;
  return *instance;
}

NetworkConfig::NetworkConfig()
    : initialized_(false), session_handle_(nullptr), session_token_(nullptr) {}

NetworkConfig::~NetworkConfig() {
  if (session_handle_ && http_client_) http_client_->Close(session_handle_);
  if (session_token_) ::CloseHandle(session_token_);
}

HRESULT NetworkConfig::Initialize(HANDLE session_token) {
  HRESULT hr = GetProcessUserSid(&user_sid_);
  if (FAILED(hr)) return hr;

  http_client_.reset(CreateHttpClient());
  if (!http_client_) return E_UNEXPECTED;
  if (FAILED(http_client_->Initialize())) return NET_E_NOT_READY;

  hr = http_client_->Open(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY,
                          WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS,
                          &session_handle_);
  if (FAILED(hr)) return hr;

  session_token_ = session_token;
  initialized_ = true;
  return S_OK;
}

void NetworkConfig::AddDetector(ProxyDetectorInterface* detector) {
  ScopedLock lock(lock_);
  detectors_.emplace_back(detector);
}

HRESULT NetworkConfig::Detect() {
  ScopedLock lock(lock_);
  std::vector<ProxyConfig> found;
  for (const std::unique_ptr<ProxyDetectorInterface>& detector : detectors_) {
    ProxyConfig config;
    if (SUCCEEDED(detector->Detect(&config))) found.push_back(config);
  }
  configurations_.swap(found);
  return S_OK;
}

std::vector<ProxyConfig> NetworkConfig::GetConfigurations() const {
  ScopedLock lock(lock_);
  return configurations_;
}

}  // namespace quelm
