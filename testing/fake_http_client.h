// Test double: an HttpClient that plays a scripted server exchange and records
// what the request asked of it. Every FakeHttpClient shares one FakeHttpWorld,
// so a test can script and inspect the client that a SimpleRequest made for
// itself. Test programs register CreateFakeHttpClient under kind 0.
#ifndef ZORVAN_TESTING_FAKE_HTTP_CLIENT_H_
#define ZORVAN_TESTING_FAKE_HTTP_CLIENT_H_

#include <deque>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "net/http_client.h"

namespace quelm {

struct RecordedProxy {
  DWORD access_type;
  std::wstring proxy;
  std::wstring bypass;
};

struct RecordedLookup {
  std::wstring url;
  DWORD flags;
  DWORD auto_detect_flags;
  bool has_script;
  std::wstring script;
  bool auto_logon;
};

struct RecordedTimeouts {
  HINTERNET handle;
  int resolve_ms, connect_ms, send_ms, receive_ms;
};

struct RecordedOption {
  HINTERNET handle;
  DWORD option;
  DWORD value;
};

struct FakeHttpWorld {
  // Script.
  std::deque<int> statuses;        // one per ReceiveResponse; 200 when empty
  std::deque<HRESULT> receive_results;  // failures of ReceiveResponse first
  DWORD auth_supported = 0;
  std::string body;
  DWORD content_length = 0;        // 0: no Content-Length header
  HRESULT initialize_result = S_OK;
  HRESULT open_result = S_OK;
  HRESULT connect_result = S_OK;
  HRESULT proxy_lookup_result = S_OK;
  HRESULT set_timeouts_result = S_OK;
  HRESULT set_option_result = S_OK;  // of every SetOption
  RecordedProxy proxy_lookup_answer = {WINHTTP_ACCESS_TYPE_NO_PROXY, L"", L""};
  bool block_in_receive = false;   // until the request handle is closed
  HANDLE blocked_event = nullptr;  // set when a receive starts blocking
  std::function<void()> on_read;
  std::function<void(HINTERNET)> on_close;
  // Right after Connect or OpenRequest made a handle, before it is returned.
  std::function<void()> on_handle_made;
  // The two proxy-settings queries: their result and what they hand out. As
  // WinHTTP does, each non-null text goes out as a GlobalAlloc'd copy that
  // the receiver frees; the copies are listed in `handed_out_strings`, even
  // when the scripted result is a failure.
  HRESULT ie_proxy_result = E_NOTIMPL;
  bool ie_auto_detect = false;
  const wchar_t* ie_auto_config_url = nullptr;
  const wchar_t* ie_proxy = nullptr;
  const wchar_t* ie_proxy_bypass = nullptr;
  HRESULT default_proxy_result = E_NOTIMPL;
  DWORD default_access_type = 0;
  const wchar_t* default_proxy = nullptr;
  const wchar_t* default_proxy_bypass = nullptr;

  // Record.
  std::wstring connected_host;
  int connected_port = 0;
  std::wstring verb, object_name;
  DWORD open_flags = 0;
  std::vector<std::wstring> added_headers;
  DWORD header_modifiers = 0;
  std::vector<RecordedProxy> proxies_set;
  std::vector<RecordedLookup> lookups;
  std::vector<DWORD> credential_schemes;
  std::vector<DWORD> disabled_features;
  std::vector<RecordedTimeouts> timeouts_set;
  std::vector<RecordedOption> dword_options_set;  // every 4-byte SetOption
  int sends = 0;
  std::set<HINTERNET> open_handles;  // made by Connect or OpenRequest, not closed
  std::vector<void*> handed_out_strings;
  int clients_made = 0;
  int clients_alive = 0;

  void Reset();
};

extern FakeHttpWorld g_fake_http;

HttpClient* CreateFakeHttpClient();

}  // namespace quelm

#endif  // ZORVAN_TESTING_FAKE_HTTP_CLIENT_H_
