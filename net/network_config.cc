#include "net/network_config.h"

#include "base/user_context.h"
#include "base/zero_initialized.h"
#include "net/net_errors.h"

namespace quelm {

namespace {

// Time-outs of the session, which every connection and request made from it
// inherits. Without them a report server or proxy that accepts the connection
// and never answers holds each attempt for WinHTTP's defaults (on Windows 30 s
// per receive and up to 90 s for the response headers, 60 s per connect;
// Wine's WinHTTP waits for the headers without any limit), and a request
// walks up to five configurations (developer key, Firefox, Internet
// Explorer, WinHTTP default, WPAD), so a silent run's caller would wait
// minutes for the exit code. The whole walk is to end well under 60 s: one
// attempt gets at most 10 s, its phases a few seconds each, enough for a
// slow but working server:
// - resolve 2 s: a name is resolved in well under a second, and Windows'
//   resolver sends its first retry after 1 s;
// - connect 3 s: a SYN is answered in a round trip;
// - send 1 s: the ping is a GET of under 2 KB, which fits the socket buffer
//   at once;
// - receive 4 s, for each receive and for all response headers: by then the
//   whole request has reached the server, and a ping's reply is short.
// Five attempts that each stall in every phase take 50 s; five attempts on a
// server that never answers take 20 s.
const int kResolveTimeoutMs = 2000;
const int kConnectTimeoutMs = 3000;
const int kSendTimeoutMs = 1000;
const int kReceiveTimeoutMs = 4000;

}  // namespace

namespace {

// In .bss by name: with data sections it would take a .data section.
ZORVAN_ZERO_INITIALIZED NetworkConfig* g_instance;

}  // namespace

NetworkConfig& NetworkConfig::Instance() {
  // Made without a lock: the first call comes from the main thread before any
  // other thread uses the network. Never destroyed: the session, token,
  // client and detectors last until the process ends.
  if (!g_instance) g_instance = new NetworkConfig;
  return *g_instance;
}

NetworkConfig::NetworkConfig()
    : initialized_(false), session_handle_(nullptr), session_token_(nullptr) {}

NetworkConfig::~NetworkConfig() {
  if (session_handle_ && http_client_) http_client_->Close(session_handle_);
  if (session_token_) ::CloseHandle(session_token_);
  for (size_t i = 0; i < detectors_.size(); ++i)
    delete static_cast<ProxyDetectorInterface*>(detectors_[i]);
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

  // A session without them still sends, only with WinHTTP's longer waits,
  // so a failure here is not the start-up's failure.
  http_client_->SetTimeouts(session_handle_, kResolveTimeoutMs,
                            kConnectTimeoutMs, kSendTimeoutMs,
                            kReceiveTimeoutMs);
  // The receive time-out above bounds each receive; this bounds the wait for
  // all response headers (the only limit that Wine's WinHTTP applies to it).
  const DWORD headers_timeout_ms = kReceiveTimeoutMs;
  http_client_->SetOption(session_handle_,
                          WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT,
                          &headers_timeout_ms, sizeof(headers_timeout_ms));

  session_token_ = session_token;
  initialized_ = true;
  return S_OK;
}

void NetworkConfig::AddDetector(ProxyDetectorInterface* detector) {
  ScopedLock lock(lock_);
  detectors_.Add(detector);
}

HRESULT NetworkConfig::Detect() {
  ScopedLock lock(lock_);
  std::vector<ProxyConfig> found;
  for (size_t i = 0; i < detectors_.size(); ++i) {
    ProxyConfig config;
    if (SUCCEEDED(static_cast<ProxyDetectorInterface*>(detectors_[i])->Detect(&config)))
      found.push_back(config);
  }
  configurations_.swap(found);
  return S_OK;
}

std::vector<ProxyConfig> NetworkConfig::GetConfigurations() const {
  ScopedLock lock(lock_);
  return configurations_;
}

}  // namespace quelm
