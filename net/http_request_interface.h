// HttpRequestInterface: one HTTP exchange that the network request configures
// before each attempt and reads afterwards; ProgressObserver: who hears how far
// a download got.
#ifndef ZORVAN_NET_HTTP_REQUEST_INTERFACE_H_
#define ZORVAN_NET_HTTP_REQUEST_INTERFACE_H_

#include <windows.h>
#include <winhttp.h>

#include <cstdint>
#include <string>
#include <vector>

#include "net/proxy_config.h"

namespace quelm {

class ProgressObserver {
 public:
  virtual ~ProgressObserver() {}
  // `status` and `text` are the observer's to interpret.
  virtual void OnProgress(DWORD bytes, DWORD total_bytes, int status,
                          const wchar_t* text) = 0;
};

class HttpRequestInterface {
 public:
  virtual ~HttpRequestInterface() {}

  virtual HRESULT Close() = 0;
  virtual HRESULT Send() = 0;
  virtual HRESULT Pause() = 0;
  virtual HRESULT Resume() = 0;
  virtual HRESULT Stop() = 0;
  virtual HRESULT Cancel() = 0;
  virtual std::vector<uint8_t> GetResponse() const = 0;
  virtual int GetHttpStatusCode() const = 0;
  virtual HRESULT QueryHeader(DWORD info_level, const wchar_t* name,
                              std::wstring* value) = 0;
  virtual std::wstring GetResponseHeaders() = 0;
  virtual std::wstring ToString() const = 0;
  virtual void SetSessionHandle(HINTERNET session_handle) = 0;
  virtual void SetUrl(const std::wstring& url) = 0;
  // Non-null makes the request a POST with these bytes as its body. The
  // bytes are not copied and must outlive the request's Send.
  virtual void SetRequestBuffer(const void* buffer, DWORD length) = 0;
  virtual void SetNetworkConfiguration(const ProxyConfig& config) = 0;
  // Empty: the body is read into memory.
  virtual void SetFilename(const std::wstring& filename) = 0;
  virtual void SetLowPriority(bool low_priority) = 0;
  virtual void SetCallback(ProgressObserver* callback) = 0;
  // Header lines, each ending in CR LF.
  virtual void SetAdditionalHeaders(const std::wstring& headers) = 0;
  virtual std::wstring GetUserAgent() const = 0;
  virtual void SetUserAgent(const std::wstring& user_agent) = 0;
};

}  // namespace quelm

#endif  // ZORVAN_NET_HTTP_REQUEST_INTERFACE_H_
