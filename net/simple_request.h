// SimpleRequest: one HTTP exchange over an HttpClient. Parses the URL, picks
// the proxy its ProxyConfig asks for, sends a GET or a POST, answers one proxy
// authentication challenge, and reads the body into memory or appends it to a
// file (resuming a partial file with a Range header). Pause, Resume, Stop and
// Cancel may be called from another thread while Send runs.
#ifndef ZORVAN_NET_SIMPLE_REQUEST_H_
#define ZORVAN_NET_SIMPLE_REQUEST_H_

#include <atomic>
#include <memory>

#include "base/lock.h"
#include "net/http_client.h"
#include "net/http_request_interface.h"

namespace quelm {

// What one attempt learns; replaced at every attempt.
struct TransientRequestState {
  std::wstring scheme;
  std::wstring host;
  int port = 0;
  std::wstring path;  // with the query
  std::vector<uint8_t> response;
  int http_status_code = 0;
  DWORD proxy_auth_scheme = 0;  // WINHTTP_AUTH_SCHEME_*, 0 for none
  bool use_proxy = false;
  DWORD content_length = 0;
  DWORD current_bytes = 0;
  HINTERNET connection_handle = nullptr;
  HINTERNET request_handle = nullptr;
  // The request and the attempt that runs on it each hold a reference; the
  // last one to let go frees the state (ReleaseState).
  LONG references = 1;
};

// Makes the gate event of a request: manual reset, created signaled. Null on
// failure, with the last error set.
using GateEventCreator = HANDLE (*)();
HANDLE CreateGateEvent();

class SimpleRequest : public HttpRequestInterface {
 public:
  // A request whose gate event could not be made fails Send, Pause, Resume,
  // Stop and Cancel with the creation's error. Tests pass a failing creator.
  explicit SimpleRequest(GateEventCreator create_gate_event = &CreateGateEvent);
  ~SimpleRequest() override;
  SimpleRequest(const SimpleRequest&) = delete;
  SimpleRequest& operator=(const SimpleRequest&) = delete;

  HRESULT Close() override;
  HRESULT Send() override;
  HRESULT Pause() override;
  HRESULT Resume() override;
  HRESULT Stop() override;
  HRESULT Cancel() override;
  std::vector<uint8_t> GetResponse() const override;
  int GetHttpStatusCode() const override;
  HRESULT QueryHeader(DWORD info_level, const wchar_t* name,
                      std::wstring* value) override;
  std::wstring GetResponseHeaders() override;
  std::wstring ToString() const override { return L"WinHTTP"; }
  void SetSessionHandle(HINTERNET session_handle) override {
    session_handle_ = session_handle;
  }
  void SetUrl(const std::wstring& url) override { url_ = url; }
  void SetRequestBuffer(const void* buffer, DWORD length) override {
    request_buffer_ = buffer;
    request_buffer_length_ = length;
  }
  void SetNetworkConfiguration(const ProxyConfig& config) override {
    network_config_ = config;
  }
  void SetFilename(const std::wstring& filename) override {
    filename_ = filename;
  }
  void SetLowPriority(bool low_priority) override {
    low_priority_ = low_priority;
  }
  void SetCallback(ProgressObserver* callback) override {
    callback_ = callback;
  }
  void SetAdditionalHeaders(const std::wstring& headers) override {
    additional_headers_ = headers;
  }
  std::wstring GetUserAgent() const override { return user_agent_; }
  void SetUserAgent(const std::wstring& user_agent) override {
    user_agent_ = user_agent;
  }

  // The header lines as the last attempt sent them (tests read this).
  const std::wstring& additional_headers() const {
    return additional_headers_;
  }

 private:
  // One attempt. S_FALSE when the transfer was paused.
  HRESULT SendOnce(TransientRequestState& state);
  HRESULT ChooseProxy(TransientRequestState* state);
  // Closes the handles of `state_`; call under `lock_`.
  void CloseHandlesLocked();
  // The current request handle, read under the lock (Cancel may close it).
  HINTERNET RequestHandle(const TransientRequestState& state);
  // Stores a handle the client just made into the attempt's state, under the
  // lock. False when Close dropped that state meanwhile: the handle is then
  // closed at once, since nothing would close it later.
  bool KeepHandle(const TransientRequestState& state, HINTERNET* slot,
                  HINTERNET handle);

  mutable LLock lock_;
  std::atomic<bool> is_canceled_;
  volatile LONG stop_requested_;
  HANDLE gate_event_;
  HRESULT gate_error_;  // why gate_event_ is null; S_OK when it was made
  HINTERNET session_handle_;
  std::wstring url_;
  std::wstring filename_;
  const void* request_buffer_;
  DWORD request_buffer_length_;
  std::wstring additional_headers_;
  std::wstring user_agent_;
  ProxyConfig network_config_;
  bool low_priority_;
  ProgressObserver* callback_;
  std::unique_ptr<HttpClient> http_client_;
  // Shared with the running attempt, so that Close from another thread
  // cannot free what Send is still using; the request's reference.
  TransientRequestState* state_;
};

}  // namespace quelm

#endif  // ZORVAN_NET_SIMPLE_REQUEST_H_
