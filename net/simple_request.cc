/*
 * Runs an HTTP exchange as a series of attempts. Send gives each attempt a fresh state, waits at
 * the gate event and calls SendOnce, which returns S_FALSE when it finds the gate closed after a
 * read; Send then loops back to the gate. The state carries the handles, the status and the body,
 * and lock_ guards the pointer to it and its handles, so that Close and Cancel can end a running
 * attempt from another thread. The session handle must be set before Send. After Send the last
 * state stays for the getters until Close or the next attempt.
 */
#include "net/simple_request.h"

#include <string.h>

#include "base/last_error.h"
#include "base/scoped_handle.h"
#include "net/net_errors.h"
#include "zorvan/product.h"

namespace quelm {

namespace {

// SendOnce also returns this itself when Close has dropped its state, so Send reports a Close
// during an attempt as NET_E_CANCELLED, just like a Cancel.
const HRESULT kOperationCancelled =
    HRESULT_FROM_WIN32(ERROR_WINHTTP_OPERATION_CANCELLED);
const HRESULT kResendRequest = HRESULT_FROM_WIN32(ERROR_WINHTTP_RESEND_REQUEST);

// Keeps or removes a partly written download when an attempt ends early.
// Armed for the whole attempt in file mode; a paused or completed attempt
// disarms it. When it runs: a resumed download that was not cancelled is cut
// back to the length it had before the attempt; anything else is deleted (the
// file is open with FILE_SHARE_DELETE and goes when it is closed).
class FileGuard {
 public:
  FileGuard(HANDLE file, const std::wstring& filename, DWORD resume_offset,
            const std::atomic<bool>& is_canceled)
      : file_(file),
        filename_(filename),
        resume_offset_(resume_offset),
        is_canceled_(is_canceled),
        armed_(file != INVALID_HANDLE_VALUE) {}
  ~FileGuard() {
    if (armed_) Run();
  }
  void Disarm() { armed_ = false; }

 private:
  void Run() {
    // With 1001 bytes on disk before the attempt and 500 more written, a network error cuts the
    // file back to 1001, and a later Send can resume from there. A cancel deletes all 1501 bytes,
    // as does a failure to cut the file back.
    if (!is_canceled_ && resume_offset_ > 0) {
      // Passing a high word makes the distance 64 bits wide. Without it an offset of 2 GB or more
      // would be taken as a negative LONG.
      LONG high = 0;
      const DWORD position = ::SetFilePointer(
          file_, static_cast<LONG>(resume_offset_), &high, FILE_BEGIN);
      if (position != INVALID_SET_FILE_POINTER && ::SetEndOfFile(file_))
        return;
    }
    ::DeleteFileW(filename_.c_str());
  }

  HANDLE file_;
  const std::wstring& filename_;
  DWORD resume_offset_;
  // A reference, not a copy, so that a Cancel made after the guard was built still counts when the
  // guard runs.
  const std::atomic<bool>& is_canceled_;
  bool armed_;
};

// Proxy strings from the automatic lookup belong to WinHTTP's heap.
class ScopedProxyInfo {
 public:
  ScopedProxyInfo() : info_{0, nullptr, nullptr}, owned_(false) {}
  ~ScopedProxyInfo() {
    if (!owned_) return;
    if (info_.proxy) ::GlobalFree(info_.proxy);
    if (info_.proxy_bypass) ::GlobalFree(info_.proxy_bypass);
  }
  ScopedProxyInfo(const ScopedProxyInfo&) = delete;
  ScopedProxyInfo& operator=(const ScopedProxyInfo&) = delete;

  ProxyInfo* get() { return &info_; }
  // To be called only when the strings came from the lookup. For a named proxy they point into the
  // request's ProxyConfig, and freeing them here would corrupt the heap.
  void set_owned() { owned_ = true; }

 private:
  ProxyInfo info_;
  bool owned_;
};

// Lets go of one reference to `state` (may be null); the last one frees it.
void ReleaseState(TransientRequestState* state) {
  // Interlocked because Send drops the attempt's reference without holding the lock, possibly
  // while Close drops the other. Deleting the state does not close its handles, so
  // CloseHandlesLocked has to come before the request's reference is released.
  if (state && ::InterlockedDecrement(&state->references) == 0) delete state;
}

}  // namespace

// Manual reset matters: the wait in Send would reset an automatic event, and the check after the
// first read would then take the request for paused.
HANDLE CreateGateEvent() { return ::CreateEventW(nullptr, TRUE, TRUE, nullptr); }

// The members are initialized in the order the class declares them, so gate_error_ reads the last
// error right after the event creation failed, before another call can change it.
SimpleRequest::SimpleRequest(GateEventCreator create_gate_event)
    : is_canceled_(false),
      stop_requested_(0),
      gate_event_(create_gate_event()),
      gate_error_(gate_event_ ? S_OK : HResultFromLastError()),
      session_handle_(nullptr),
      request_buffer_(nullptr),
      request_buffer_length_(0),
      user_agent_(L"Zorvan Updater/" ZORVAN_VERSION_TEXT L";winhttp"),
      low_priority_(false),
      callback_(nullptr),
      http_client_(CreateHttpClient()),
      state_(nullptr) {}

// Close needs the client to close the handles, so the client goes after it. No other thread may
// still be inside Send: the attempt's reference keeps the state alive, not the request.
SimpleRequest::~SimpleRequest() {
  Close();  // frees the state
  callback_ = nullptr;
  http_client_.reset();
  if (gate_event_) ::CloseHandle(gate_event_);
}

// The request handle is closed before the connection it was opened on. Clearing both makes a
// second call harmless, for example Close after Cancel.
void SimpleRequest::CloseHandlesLocked() {
  if (!state_) return;
  if (state_->request_handle) {
    http_client_->Close(state_->request_handle);
    state_->request_handle = nullptr;
  }
  if (state_->connection_handle) {
    http_client_->Close(state_->connection_handle);
    state_->connection_handle = nullptr;
  }
}

HINTERNET SimpleRequest::RequestHandle(const TransientRequestState& state) {
  ScopedLock lock(lock_);
  return state.request_handle;
}

bool SimpleRequest::KeepHandle(const TransientRequestState& state,
                               HINTERNET* slot, HINTERNET handle) {
  ScopedLock lock(lock_);
  // The attempt's own reference keeps its state allocated, so an equal address cannot belong to a
  // newer state.
  if (state_ == &state) {
    *slot = handle;
    return true;
  }
  if (handle) http_client_->Close(handle);
  return false;
}

HRESULT SimpleRequest::Close() {
  ScopedLock lock(lock_);
  CloseHandlesLocked();
  ReleaseState(state_);
  state_ = nullptr;
  return S_OK;
}

// Only closes the gate. A running attempt notices after its next read, so a call that is blocked
// in the client is not interrupted.
HRESULT SimpleRequest::Pause() {
  if (!gate_event_) return gate_error_;
  return ::ResetEvent(gate_event_) ? S_OK : HResultFromLastError();
}

HRESULT SimpleRequest::Resume() {
  if (!gate_event_) return gate_error_;
  return ::SetEvent(gate_event_) ? S_OK : HResultFromLastError();
}

HRESULT SimpleRequest::Stop() {
  const HRESULT hr = Pause();
  if (FAILED(hr)) return hr;
  ScopedLock lock(lock_);
  ::InterlockedExchange(&stop_requested_, 1);
  // The flag is set before the gate opens, so a Send that waits there finds it on waking and
  // returns S_FALSE without another attempt.
  Resume();
  return S_OK;
}

HRESULT SimpleRequest::Cancel() {
  {
    ScopedLock lock(lock_);
    // Set before the handles are closed, so that an attempt whose call fails on a closed handle
    // already finds the flag when Send and FileGuard look at it. Nothing clears it again.
    is_canceled_ = true;
    CloseHandlesLocked();
  }
  // Wakes a request waiting at a closed gate, as Resume does.
  return SimpleRequest::Resume();
}

std::vector<uint8_t> SimpleRequest::GetResponse() const {
  ScopedLock lock(lock_);
  return state_ ? state_->response : std::vector<uint8_t>();
}

int SimpleRequest::GetHttpStatusCode() const {
  ScopedLock lock(lock_);
  return state_ ? state_->http_status_code : 0;
}

HRESULT SimpleRequest::QueryHeader(DWORD info_level, const wchar_t* name,
                                   std::wstring* value) {
  ScopedLock lock(lock_);
  // The request handle stays open after Send returns, so headers can be read until Close, Cancel
  // or the next attempt closes it.
  if (!http_client_ || !state_ || !state_->request_handle) return E_UNEXPECTED;
  return http_client_->QueryHeadersString(state_->request_handle, info_level,
                                          name, value);
}

std::wstring SimpleRequest::GetResponseHeaders() {
  // A failed query leaves the text as it was: empty.
  std::wstring headers;
  QueryHeader(WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
              &headers);
  return headers;
}

HRESULT SimpleRequest::Send() {
  if (!session_handle_) return NET_E_NOT_READY;
  // Without a registered client there is nothing to send with.
  if (!http_client_) return E_UNEXPECTED;
  // Without the gate every attempt would look paused and be sent again, for
  // ever.
  if (!gate_event_) return gate_error_;
  for (;;) {
    // One reference for the request, one for this attempt.
    TransientRequestState* state = new TransientRequestState();
    state->references = 2;
    {
      ScopedLock lock(lock_);
      // Ends the previous attempt's state. A body that was being read into memory is dropped with
      // it, so after a pause such a transfer starts again from the first byte.
      CloseHandlesLocked();
      ReleaseState(state_);
      state_ = state;
    }
    ::WaitForSingleObject(gate_event_, INFINITE);
    // Takes the stop request and clears it in one step, so one Stop ends one Send and a later Send
    // can run.
    const bool stopped =
        ::InterlockedCompareExchange(&stop_requested_, 0, 1) == 1;
    const HRESULT hr = stopped ? S_FALSE : SendOnce(*state);
    ReleaseState(state);
    if (stopped) return S_FALSE;
    if (hr == S_FALSE) continue;  // paused: back to the gate
    // The flag is tested as well as the code, since a call cut off by Cancel may fail with some
    // other error.
    if (hr == kOperationCancelled || is_canceled_) return NET_E_CANCELLED;
    return hr;
  }
}

// Sets a proxy on the request only when the configuration names one or the lookup finds one.
// Otherwise the request is left untouched and goes out directly.
HRESULT SimpleRequest::ChooseProxy(TransientRequestState* state) {
  ScopedProxyInfo proxy_info;
  switch (network_config_.Kind()) {
    case ProxyConfig::kAuto: {
      // Set field by field: an initializer list would be copied from a
      // template kept in .data.
      AutoProxyOptions options;
      options.flags = WINHTTP_AUTOPROXY_AUTO_DETECT;
      options.auto_detect_flags =
          WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
      options.auto_config_url = nullptr;
      options.auto_logon_if_challenged = true;
      // With a script URL both flags are set, so WinHTTP is asked to detect a configuration and is
      // given the script as well.
      if (!network_config_.auto_config_url.empty()) {
        options.flags |= WINHTTP_AUTOPROXY_CONFIG_URL;
        options.auto_config_url = network_config_.auto_config_url.c_str();
      }
      const HRESULT hr = http_client_->GetProxyForUrl(
          session_handle_, url_.c_str(), &options, proxy_info.get());
      proxy_info.set_owned();
      // A failed lookup is not an error: the request then goes direct.
      if (SUCCEEDED(hr))
        state->use_proxy =
            proxy_info.get()->access_type == WINHTTP_ACCESS_TYPE_NAMED_PROXY;
      break;
    }
    case ProxyConfig::kNamed:
      proxy_info.get()->access_type = WINHTTP_ACCESS_TYPE_NAMED_PROXY;
      proxy_info.get()->proxy = const_cast<wchar_t*>(network_config_.proxy.c_str());
      proxy_info.get()->proxy_bypass =
          const_cast<wchar_t*>(network_config_.proxy_bypass.c_str());
      state->use_proxy = true;
      break;
    default:  // direct: the session itself has no proxy
      break;
  }
  if (!state->use_proxy) return S_OK;
  return http_client_->SetOption(RequestHandle(*state), WINHTTP_OPTION_PROXY,
                                 proxy_info.get(), sizeof(ProxyInfo));
}

HRESULT SimpleRequest::SendOnce(TransientRequestState& state) {
  ScopedFileHandle file;
  DWORD resume_offset = 0;

  if (!filename_.empty()) {
    file.Reset(::CreateFileW(filename_.c_str(), GENERIC_WRITE,
                             FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return HResultFromLastError();
    // OPEN_ALWAYS succeeds either way and reports an existing file only through the last error, so
    // this must be read before another API call. Moving to the end gives the resume offset and
    // makes later writes append. An existing but empty file gives 0 and counts as a new download.
    if (::GetLastError() == ERROR_ALREADY_EXISTS) {
      resume_offset = ::SetFilePointer(file.Get(), 0, nullptr, FILE_END);
      if (resume_offset == INVALID_SET_FILE_POINTER)
        return HResultFromLastError();
    }
  }
  // Declared after `file`, so it runs before the file is closed.
  FileGuard guard(file.Get(), filename_, resume_offset, is_canceled_);

  // Tested after the guard is armed, so a cancel made while Send waited at the gate still deletes
  // the file.
  if (is_canceled_) return NET_E_CANCELLED;

  HRESULT hr = http_client_->Initialize();
  if (FAILED(hr)) return hr;

  hr = http_client_->CrackUrl(url_.c_str(), ICU_DECODE, &state.scheme,
                              &state.host, &state.port, &state.path, nullptr);
  if (FAILED(hr)) return hr;

  HINTERNET connection = nullptr;
  hr = http_client_->Connect(session_handle_, state.host.c_str(),
                             static_cast<INTERNET_PORT>(state.port),
                             &connection);
  // A Close since this attempt began ends it as a closed handle would.
  if (!KeepHandle(state, &state.connection_handle, connection))
    return kOperationCancelled;
  if (FAILED(hr)) return hr;

  DWORD flags = WINHTTP_FLAG_REFRESH;
  if (state.scheme == L"https") flags |= WINHTTP_FLAG_SECURE;
  // The buffer pointer alone selects POST. The buffer is not copied by the request and is sent
  // again at a resend or a new attempt, so it must stay valid until Send returns.
  const wchar_t* verb = request_buffer_ ? L"POST" : L"GET";
  HINTERNET request = nullptr;
  hr = http_client_->OpenRequest(connection, verb, state.path.c_str(),
                                 nullptr, WINHTTP_NO_REFERER,
                                 WINHTTP_DEFAULT_ACCEPT_TYPES, flags, &request);
  if (!KeepHandle(state, &state.request_handle, request))
    return kOperationCancelled;
  if (FAILED(hr)) return hr;

  if (request_buffer_) {
    const DWORD disable = WINHTTP_DISABLE_REDIRECTS;
    http_client_->SetOption(request, WINHTTP_OPTION_DISABLE_FEATURE, &disable,
                            sizeof(disable));
  }

  // The lines are added to the member itself, so an attempt repeated within
  // one Send (after a pause) adds them again; with ADD|REPLACE the last
  // line of a name is the one that goes out.
  wchar_t range[40];
  range[0] = L'\0';
  // 1001 bytes on disk give "Range: bytes=1001-". The longest line is 13 characters, 10 digits, a
  // dash, CR, LF and the terminator: 27 of the 40.
  if (resume_offset > 0)
    ::wsprintfW(range, L"Range: bytes=%lu-\r\n", resume_offset);
  // The next line is joined straight on, so the caller's own header lines must end with CR LF.
  additional_headers_.append(range)
      .append(L"User-Agent: ")
      .append(user_agent_)
      .append(L"\r\n");
  hr = http_client_->AddRequestHeaders(
      RequestHandle(state), additional_headers_.c_str(),
      static_cast<DWORD>(-1),
      WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE);
  if (FAILED(hr)) return hr;

  hr = ChooseProxy(&state);
  if (FAILED(hr)) return hr;

  http_client_->SetStatusCallback(RequestHandle(state),
                                  &HttpClient::StatusCallback,
                                  WINHTTP_CALLBACK_FLAG_ALL_NOTIFICATIONS);
  if (is_canceled_) return NET_E_CANCELLED;

  // Remembers that a 407 was already answered. With the answers 407 and 407 the request goes out
  // twice, and the second 407 leaves the loop as the final status.
  int previous_status = 0;
  for (;;) {
    if (state.proxy_auth_scheme != 0) {
      http_client_->SetCredentials(RequestHandle(state),
                                   WINHTTP_AUTH_TARGET_PROXY,
                                   state.proxy_auth_scheme, L"", L"");
    }
    hr = http_client_->SendRequest(RequestHandle(state),
                                   WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                                   request_buffer_, request_buffer_length_,
                                   request_buffer_length_);
    if (FAILED(hr)) return hr;
    hr = http_client_->ReceiveResponse(RequestHandle(state));
    if (hr == kResendRequest) continue;
    if (FAILED(hr)) return hr;

    DWORD status = 0;
    hr = http_client_->QueryHeadersNumber(RequestHandle(state),
                                          WINHTTP_QUERY_STATUS_CODE, &status);
    if (FAILED(hr)) return hr;
    state.http_status_code = static_cast<int>(status);
    // Only the range is checked. A 404 on a download that is not resumed goes on to read its body
    // and ends in S_OK, so callers must look at GetHttpStatusCode too.
    if (status < 100 || status > 505) return E_FAIL;

    if (status == HTTP_STATUS_PROXY_AUTH_REQ &&
        previous_status != HTTP_STATUS_PROXY_AUTH_REQ) {
      DWORD supported = 0, first = 0, target = 0;
      hr = http_client_->QueryAuthSchemes(RequestHandle(state), &supported,
                                          &first, &target);
      if (FAILED(hr)) return hr;
      // Takes the first scheme offered in the order Negotiate, NTLM, Digest, Basic. If none of
      // them is offered the scheme stays 0, and the request is repeated once without credentials.
      if (supported & WINHTTP_AUTH_SCHEME_NEGOTIATE)
        state.proxy_auth_scheme = WINHTTP_AUTH_SCHEME_NEGOTIATE;
      else if (supported & WINHTTP_AUTH_SCHEME_NTLM)
        state.proxy_auth_scheme = WINHTTP_AUTH_SCHEME_NTLM;
      else if (supported & WINHTTP_AUTH_SCHEME_DIGEST)
        state.proxy_auth_scheme = WINHTTP_AUTH_SCHEME_DIGEST;
      else
        state.proxy_auth_scheme = supported & WINHTTP_AUTH_SCHEME_BASIC;
      previous_status = HTTP_STATUS_PROXY_AUTH_REQ;
      continue;
    }
    break;
  }

  // The guard is still armed here: a file that was empty or new is deleted, and a resumed one
  // keeps its earlier length.
  if (state.http_status_code == HTTP_STATUS_NO_CONTENT ||
      state.http_status_code == HTTP_STATUS_NOT_MODIFIED)
    return S_OK;

  DWORD content_length = 0;
  if (SUCCEEDED(http_client_->QueryHeadersNumber(
          RequestHandle(state), WINHTTP_QUERY_CONTENT_LENGTH, &content_length)))
    state.content_length = content_length;
  const bool good = state.http_status_code == HTTP_STATUS_OK ||
                    state.http_status_code == HTTP_STATUS_PARTIAL_CONTENT;
  // A 200 would carry the whole body, which would be appended to the part already on disk. Nothing
  // has been written yet, so the guard leaves the old part as it was.
  if (resume_offset > 0 &&
      state.http_status_code != HTTP_STATUS_PARTIAL_CONTENT)
    return NET_E_RANGE_NOT_HONOURED;

  std::vector<uint8_t> buffer;
  for (;;) {
    DWORD available = 0;
    http_client_->QueryDataAvailable(RequestHandle(state), &available);
    // Asks for one byte more than is available: up to 1001 when 1000 are reported. With 0 reported
    // the read still has room for a byte, so a read of 0 bytes means the end of the body.
    buffer.resize(static_cast<size_t>(available) + 1);
    DWORD read = 0;
    hr = http_client_->ReadData(RequestHandle(state), buffer.data(),
                                available + 1, &read);
    if (FAILED(hr)) return hr;
    state.current_bytes += read;
    // Content-Length of a 206 covers only the rest, so the offset is added to both numbers. With
    // 1001 bytes on disk and 1499 to come, the first 500 are reported as 1501 of 2500. Without a
    // length there is no progress call.
    if (callback_ && state.content_length != 0 && good) {
      callback_->OnProgress(state.current_bytes + resume_offset,
                            state.content_length + resume_offset, 1, nullptr);
    }
    if (read != 0) {
      if (file) {
        DWORD written = 0;
        if (!::WriteFile(file.Get(), buffer.data(), read, &written, nullptr))
          return HResultFromLastError();
      } else {
        const size_t size = state.response.size();
        state.response.resize(size + read);
        ::memcpy(state.response.data() + size, buffer.data(), read);
      }
    }
    // Checked after the data is stored, so the next attempt's Range starts right behind the last
    // byte written. The guard is disarmed to keep that part.
    if (!IsSignaled(gate_event_)) {  // paused
      guard.Disarm();
      return S_FALSE;
    }
    if (read == 0) {
      guard.Disarm();
      return S_OK;
    }
  }
}

}  // namespace quelm
