/*
 * Sends one GET through nested loops: passes, then proxy configurations, then HTTP requests. Get
 * stores the URL and the caller's buffer, and DoSendWithRetries rebuilds the configuration list
 * for each pass and walks it. That walk runs Walk again over the requests, and SendWithRequest
 * makes the single attempt, reading its choice from the two cur_ members. Status, headers and body
 * come back up in one Attempt and are handed out after the last pass. Requests have to be added
 * before Get.
 */
#include "net/network_request.h"

#include "base/lock.h"
#include "base/user_context.h"
#include "net/connectivity.h"
#include "net/net_errors.h"

namespace quelm {

HRESULT HResultFromHttpStatus(int status) {
  switch (status) {
    case HTTP_STATUS_OK:
    case HTTP_STATUS_NO_CONTENT:
    case HTTP_STATUS_PARTIAL_CONTENT:
    case HTTP_STATUS_NOT_MODIFIED:
      return S_OK;
  }
  // A code missing from the list above fails even if it is a 2xx: 201 becomes
  // NET_E_HTTP_STATUS_BASE + 201.
  if (status >= 100 && status <= 505) return NET_E_HTTP_STATUS_BASE + status;
  return NET_E_HTTP_STATUS_OTHER;
}

NetworkRequest::NetworkRequest(HINTERNET session_handle, HANDLE session_token)
    : num_retries_(0),
      time_between_retries_ms_(5000),
      cancel_event_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      request_buffer_(nullptr),
      request_buffer_length_(0),
      low_priority_(false),
      http_status_code_(0),
      response_(nullptr),
      session_handle_(session_handle),
      session_token_(session_token),
      callback_(nullptr),
      cur_http_request_(nullptr),
      cur_network_config_(nullptr) {}

NetworkRequest::~NetworkRequest() {
  for (size_t i = 0; i < http_requests_.size(); ++i)
    delete static_cast<HttpRequestInterface*>(http_requests_[i]);
  if (cancel_event_) ::CloseHandle(cancel_event_);
}

void NetworkRequest::AddHttpRequest(HttpRequestInterface* http_request) {
  http_requests_.Add(http_request);
}

HRESULT NetworkRequest::Get(const std::wstring& url,
                            std::vector<uint8_t>* response) {
  url_ = url;
  request_buffer_ = nullptr;
  request_buffer_length_ = 0;
  response_ = response;
  return DoSendWithRetries();
}

bool NetworkRequest::IsConnected() { return IsMachineConnected(); }

// The event is manual-reset, so a cancellation cuts this wait short and is still seen by the check
// in SendWithRequest.
void NetworkRequest::WaitBeforePass(DWORD wait_ms) {
  ::WaitForSingleObject(cancel_event_, wait_ms);
}

HRESULT NetworkRequest::DoSendWithRetries() {
  // Per-user proxy settings and WPAD are the logged-on user's when the
  // program runs as LocalSystem. A null token impersonates nothing.
  ScopedImpersonation impersonation(session_token_);

  // Cleared up front, so a cancellation before the first pass leaves no result of an earlier Get
  // behind.
  if (response_) response_->clear();
  response_headers_.clear();
  http_status_code_ = 0;
  cur_http_request_ = nullptr;
  cur_network_config_ = nullptr;

  HRESULT hr = S_OK;
  Attempt attempt;
  int wait = time_between_retries_ms_;
  for (int i = 0; i < num_retries_ + 1; ++i) {
    if (IsSignaled(cancel_event_)) return NET_E_CANCELLED;
    if (i > 0) {
      WaitBeforePass(static_cast<DWORD>(wait));
      // The limit keeps the doubling within int: 0x3FFFFFFF * 2 is 0x7FFFFFFE, while 0x40000000 *
      // 2 would overflow. The wait has already taken place by then, and the previous pass still
      // supplies the status and body.
      if (wait > 0x3FFFFFFF) {
        hr = HRESULT_FROM_WIN32(ERROR_ARITHMETIC_OVERFLOW);
        break;
      }
      wait *= 2;
    }
    DetectProxyConfigurations();
    // A cancelled attempt writes nothing here, so without the reset it would be reported with the
    // previous pass's values.
    attempt.status = 0;
    attempt.headers.clear();
    attempt.body.clear();
    hr = DoSendWithConfigs(&attempt);
    // Integer division groups the codes: 403 / 100 is 4 and ends the passes, 503 / 100 is 5 and
    // lets them go on.
    if (SUCCEEDED(hr) || hr == NET_E_CANCELLED || attempt.status / 100 == 4)
      break;
  }
  // It points into configurations_, which the next detection clears.
  cur_network_config_ = nullptr;

  http_status_code_ = attempt.status;
  response_headers_ = attempt.headers;
  if (response_) response_->swap(attempt.body);
  return hr;
}

void NetworkRequest::DetectProxyConfigurations() {
  configurations_.clear();
  NetworkConfig& config = network_config();
  // If detection fails, the list stays empty here and the fall-back becomes the only
  // configuration.
  if (SUCCEEDED(config.Detect())) configurations_ = config.GetConfigurations();
  ProxyConfig fallback;
  fallback.source = L"auto";
  fallback.auto_detect = true;
  configurations_.push_back(fallback);
  RemoveDuplicates(&configurations_);
}

void NetworkRequest::ReadResults(HttpRequestInterface* request,
                                 Attempt* attempt) {
  attempt->status = request->GetHttpStatusCode();
  // Copied, not moved: the copy is one call, a move is written out in place.
  const std::wstring headers = request->GetResponseHeaders();
  attempt->headers = headers;
  attempt->body = request->GetResponse();
}

HRESULT NetworkRequest::Walk(bool over_requests, Attempt* attempt) {
  const size_t count =
      over_requests ? http_requests_.size() : configurations_.size();
  // Without a request there is nothing to try with. (There is always at
  // least the fall-back configuration.)
  HRESULT hr = over_requests ? E_UNEXPECTED : S_OK;
  HRESULT first_hr = S_OK;
  Attempt first;
  for (size_t i = 0; i < count; ++i) {
    if (over_requests) {
      cur_http_request_ = static_cast<HttpRequestInterface*>(http_requests_[i]);
      hr = SendWithRequest(attempt);
    } else {
      cur_network_config_ = &configurations_[i];
      hr = DoSendWithConfig(attempt);
    }
    // The first item's outputs are what a walk that fails reports: for a
    // request, what it holds; for a configuration, what its walk over the
    // requests gave.
    if (i == 0) {
      if (SUCCEEDED(hr)) return hr;
      first_hr = hr;
      if (over_requests) {
        ReadResults(cur_http_request_, &first);
      } else {
        first.status = attempt->status;
        first.headers = attempt->headers;
        std::vector<uint8_t>(attempt->body).swap(first.body);
      }
    }
    // A success or a cancellation is reported as it is; a 404 ends the walk.
    if (SUCCEEDED(hr) || hr == NET_E_CANCELLED) return hr;
    // The first item's 404 is put back into attempt below, so it ends the outer walk over the
    // configurations as well.
    if (attempt->status == HTTP_STATUS_NOT_FOUND) break;
  }
  if (count == 0) return hr;
  attempt->status = first.status;
  attempt->headers = first.headers;
  attempt->body.swap(first.body);
  return first_hr;
}

HRESULT NetworkRequest::SendWithRequest(Attempt* attempt) {
  HttpRequestInterface* request = cur_http_request_;
  // Everything is set again for each attempt, because the same request object is reused with the
  // next configuration.
  request->SetSessionHandle(session_handle_);
  request->SetRequestBuffer(request_buffer_, request_buffer_length_);
  request->SetUrl(url_);
  request->SetFilename(filename_);
  request->SetLowPriority(low_priority_);
  request->SetCallback(callback_);
  request->SetAdditionalHeaders(additional_headers_);
  request->SetNetworkConfiguration(*cur_network_config_);

  if (IsSignaled(cancel_event_)) return NET_E_CANCELLED;
  HRESULT hr = request->Send();
  if (hr == NET_E_CANCELLED) return hr;

  ReadResults(request, attempt);

  if (FAILED(hr)) {
    // Only a failed send is relabelled; an HTTP status such as 502 keeps its own code.
    if (!IsConnected()) hr = NET_E_NO_CONNECTION;
    return hr;
  }
  return HResultFromHttpStatus(attempt->status);
}

}  // namespace quelm
