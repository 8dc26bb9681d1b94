// NetworkRequest over Wine's real WinHTTP, on the session that
// NetworkConfig::Initialize opens, against the scripted loopback server: a
// report server that fails every attempt does not hold the proxy walk.
#include "net/network_request.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/connectivity.h"
#include "testing/loopback_server.h"
#include "net/net_errors.h"
#include "net/request_on_config.h"
#include "net/simple_request.h"
#include "testing/named_proxy_detector.h"

namespace quelm {
namespace {

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos;
       at = text.find(what, at + 1))
    ++n;
  return n;
}

// The most configurations a request walks: four distinct records, one per
// detector, and the WPAD fall-back. Under Wine a request's proxy is ignored
// (a FIXME) and the WPAD lookup fails at once, so each is one direct attempt.
// The stalled server holds each connection far longer than the walk may
// take, so only the session's time-outs can end the attempts; a walk without
// them does not end in time for ctest (no duration is measured here).
TEST(NetworkRequestWinHttpTest, FailingServerEndsEveryAttemptAndTheWalk) {
  ASSERT_NE(0, testing_server::Port()) << "run through run_with_http_server.py";
  NetworkConfig config;
  ASSERT_EQ(S_OK, config.Initialize(nullptr));
  config.AddDetector(new NamedProxyDetector(L"Zorvan", L"developer.test:8080"));
  config.AddDetector(new NamedProxyDetector(L"FireFox", L"firefox.test:8080"));
  config.AddDetector(new NamedProxyDetector(L"IE", L"ie.test:8080"));
  config.AddDetector(new NamedProxyDetector(L"winhttp", L"default.test:8080"));

  // A failed attempt on a machine without a connected interface reports
  // NET_E_NO_CONNECTION instead of the transport error.
  const bool connected = IsMachineConnected();
  // Windows reports a time-out as ERROR_WINHTTP_TIMEOUT; Wine's WinHTTP
  // passes the socket's WSAETIMEDOUT on (measured).
  const HRESULT timed_out[] = {HRESULT_FROM_WIN32(ERROR_WINHTTP_TIMEOUT),
                               HRESULT_FROM_WIN32(WSAETIMEDOUT)};
  const HRESULT refused[] = {HRESULT_FROM_WIN32(ERROR_WINHTTP_CANNOT_CONNECT),
                             HRESULT_FROM_WIN32(ERROR_WINHTTP_CANNOT_CONNECT)};
  struct Case {
    const char* name;
    std::wstring url;
    const HRESULT* transport_errors;  // two accepted codes
    const char* recorded;  // the request line the server saw, or null
  } cases[] = {
      {"accepts and never answers", testing_server::Url(L"/stall/walk?hold_s=900"),
       timed_out, "GET /stall/walk"},
      // Port 1 on the loopback interface: nothing listens there.
      {"refuses the connection", L"http://127.0.0.1:1/install", refused, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RequestOnConfig request(&config);
    request.AddHttpRequest(new SimpleRequest);
    std::vector<uint8_t> body(1, 'x');
    const HRESULT hr = request.Get(c.url, &body);
    if (connected) {
      EXPECT_TRUE(hr == c.transport_errors[0] || hr == c.transport_errors[1])
          << std::hex << hr;
    } else {
      EXPECT_EQ(NET_E_NO_CONNECTION, hr);
    }
    EXPECT_EQ(0, request.http_status_code());
    EXPECT_TRUE(body.empty());
    if (!c.recorded) continue;

    // One attempt per configuration reached the server.
    SimpleRequest log;
    log.SetSessionHandle(config.session_handle());
    log.SetUrl(testing_server::Url(L"/_log?prefix=/stall/walk"));
    ASSERT_EQ(S_OK, log.Send());
    const std::vector<uint8_t> text = log.GetResponse();
    EXPECT_EQ(5, Count(std::string(text.begin(), text.end()), c.recorded));
  }
}

}  // namespace
}  // namespace quelm
