// SimpleRequest over a recording fake client, for what Wine's WinHTTP cannot
// show: the proxy record set for each kind of configuration (Wine ignores a
// proxy set on a request), the secure flag, the header lines of repeated
// attempts, the credentials scheme chosen from a 407's offer, and a Cancel
// that abandons a blocked call.
#include "net/simple_request.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <thread>

#include "testing/fake_http_client.h"
#include "net/net_errors.h"

namespace quelm {
namespace {

// Before anything else runs, so that every request of this program gets the
// fake. The WinHTTP registration is not linked into this program.
const bool g_fake_registered =
    RegisterHttpClientCreator(kWinHttpClientKind, &CreateFakeHttpClient);

const HINTERNET kSession = reinterpret_cast<HINTERNET>(0x42);
const wchar_t kAgent[] = L"User-Agent: Zorvan Updater/2.4.1591.6512;winhttp\r\n";

class SimpleRequestFakeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(g_fake_registered);
    g_fake_http.Reset();
    wchar_t temp[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, temp);
    file_ = std::wstring(temp) + L"zorvan_fake_" +
            std::to_wstring(::GetCurrentProcessId()) + L".bin";
    ::DeleteFileW(file_.c_str());
  }
  void TearDown() override {
    ::DeleteFileW(file_.c_str());
    g_fake_http.Reset();
  }
  std::unique_ptr<SimpleRequest> Request(const wchar_t* url) {
    std::unique_ptr<SimpleRequest> request(new SimpleRequest);
    request->SetSessionHandle(kSession);
    request->SetUrl(url);
    return request;
  }
  std::wstring file_;
};

ProxyConfig Config(bool auto_detect, const wchar_t* script,
                   const wchar_t* proxy, const wchar_t* bypass) {
  ProxyConfig config;
  config.auto_detect = auto_detect;
  config.auto_config_url = script;
  config.proxy = proxy;
  config.proxy_bypass = bypass;
  return config;
}

TEST_F(SimpleRequestFakeTest, ProxyRecordForEachKindOfConfiguration) {
  const DWORD kDetect = WINHTTP_AUTOPROXY_AUTO_DETECT;
  const DWORD kDetectAndScript =
      WINHTTP_AUTOPROXY_AUTO_DETECT | WINHTTP_AUTOPROXY_CONFIG_URL;
  struct Case {
    const char* name;
    ProxyConfig config;
    HRESULT lookup_result;
    RecordedProxy lookup_answer;
    int lookups;
    DWORD lookup_flags;
    const wchar_t* script;  // null: no script URL passed
    int proxies_set;
    RecordedProxy proxy_set;
  } cases[] = {
      {"named", Config(false, L"", L"proxy.test:8080", L"<local>"), S_OK, {},
       0, 0, nullptr, 1, {3, L"proxy.test:8080", L"<local>"}},
      {"auto without script, proxy found", Config(true, L"", L"", L""), S_OK,
       {3, L"wpad-proxy:3128", L"*.local"}, 1, kDetect, nullptr, 1,
       {3, L"wpad-proxy:3128", L"*.local"}},
      {"auto with script", Config(false, L"http://cfg/p.pac", L"", L""), S_OK,
       {3, L"pac-proxy:80", L""}, 1, kDetectAndScript, L"http://cfg/p.pac", 1,
       {3, L"pac-proxy:80", L""}},
      {"auto, lookup answers direct", Config(true, L"", L"", L""), S_OK,
       {1, L"", L""}, 1, kDetect, nullptr, 0, {}},
      {"auto, lookup fails: direct", Config(true, L"", L"", L""),
       HRESULT_FROM_WIN32(ERROR_WINHTTP_AUTODETECTION_FAILED), {}, 1, kDetect,
       nullptr, 0, {}},
      {"direct", Config(false, L"", L"", L"<local>"), S_OK, {}, 0, 0, nullptr,
       0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_fake_http.Reset();
    g_fake_http.proxy_lookup_result = c.lookup_result;
    g_fake_http.proxy_lookup_answer = c.lookup_answer;
    g_fake_http.body = "ok";
    std::unique_ptr<SimpleRequest> request = Request(L"http://host.test/x?y");
    request->SetNetworkConfiguration(c.config);
    EXPECT_EQ(S_OK, request->Send());
    const std::vector<uint8_t> body = request->GetResponse();
    EXPECT_EQ("ok", std::string(body.begin(), body.end()));

    ASSERT_EQ(static_cast<size_t>(c.lookups), g_fake_http.lookups.size());
    if (c.lookups) {
      const RecordedLookup& lookup = g_fake_http.lookups[0];
      EXPECT_EQ(L"http://host.test/x?y", lookup.url);
      EXPECT_EQ(c.lookup_flags, lookup.flags);
      EXPECT_EQ(static_cast<DWORD>(WINHTTP_AUTO_DETECT_TYPE_DHCP |
                                   WINHTTP_AUTO_DETECT_TYPE_DNS_A),
                lookup.auto_detect_flags);
      EXPECT_EQ(c.script != nullptr, lookup.has_script);
      if (c.script) {
        EXPECT_EQ(c.script, lookup.script);
      }
      EXPECT_TRUE(lookup.auto_logon);
    }
    ASSERT_EQ(static_cast<size_t>(c.proxies_set),
              g_fake_http.proxies_set.size());
    if (c.proxies_set) {
      EXPECT_EQ(c.proxy_set.access_type,
                g_fake_http.proxies_set[0].access_type);
      EXPECT_EQ(c.proxy_set.proxy, g_fake_http.proxies_set[0].proxy);
      EXPECT_EQ(c.proxy_set.bypass, g_fake_http.proxies_set[0].bypass);
    }
  }
}

TEST_F(SimpleRequestFakeTest, SecureFlagOnlyForTheExactSchemeHttps) {
  struct Case {
    const wchar_t* url;
    DWORD flags;
    int port;
  } cases[] = {
      {L"https://h.test/a", WINHTTP_FLAG_REFRESH | WINHTTP_FLAG_SECURE, 443},
      {L"http://h.test:443/a", WINHTTP_FLAG_REFRESH, 443},
      {L"HTTPS://h.test/a", WINHTTP_FLAG_REFRESH, 443},
      {L"http://h.test/a", WINHTTP_FLAG_REFRESH, 80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.url);
    g_fake_http.Reset();
    EXPECT_EQ(S_OK, Request(c.url)->Send());
    EXPECT_EQ(c.flags, g_fake_http.open_flags);
    EXPECT_EQ(c.port, g_fake_http.connected_port);
    EXPECT_EQ(L"h.test", g_fake_http.connected_host);
    EXPECT_EQ(L"GET", g_fake_http.verb);
    EXPECT_EQ(L"/a", g_fake_http.object_name);
  }
}

TEST_F(SimpleRequestFakeTest, PostDisablesRedirects) {
  const char body[] = "data";
  std::unique_ptr<SimpleRequest> request = Request(L"http://h.test/post");
  request->SetRequestBuffer(body, 4);
  EXPECT_EQ(S_OK, request->Send());
  EXPECT_EQ(L"POST", g_fake_http.verb);
  ASSERT_EQ(1u, g_fake_http.disabled_features.size());
  EXPECT_EQ(static_cast<DWORD>(WINHTTP_DISABLE_REDIRECTS),
            g_fake_http.disabled_features[0]);

  g_fake_http.Reset();
  EXPECT_EQ(S_OK, Request(L"http://h.test/get")->Send());
  EXPECT_TRUE(g_fake_http.disabled_features.empty());
}

TEST_F(SimpleRequestFakeTest, HeaderLinesAreRepeatedOnAPausedAttempt) {
  g_fake_http.body = std::string(2500, 'b');
  g_fake_http.content_length = 2500;
  g_fake_http.statuses = {200, 206};
  std::unique_ptr<SimpleRequest> request = Request(L"http://h.test/file");
  request->SetFilename(file_);
  request->SetAdditionalHeaders(L"X-A: 1\r\n");
  // Pause after the first read; resume when the paused attempt's request
  // handle is closed, which happens once Send is back before the gate.
  bool paused = false;
  g_fake_http.on_read = [&] {
    if (!paused) {
      paused = true;
      EXPECT_EQ(S_OK, request->Pause());
    }
  };
  g_fake_http.on_close = [&](HINTERNET) {
    if (paused) request->Resume();
  };
  EXPECT_EQ(S_OK, request->Send());
  ASSERT_EQ(2u, g_fake_http.added_headers.size());
  EXPECT_EQ(std::wstring(L"X-A: 1\r\n") + kAgent, g_fake_http.added_headers[0]);
  EXPECT_EQ(std::wstring(L"X-A: 1\r\n") + kAgent + L"Range: bytes=1001-\r\n" +
                kAgent,
            g_fake_http.added_headers[1]);
  EXPECT_EQ(static_cast<DWORD>(WINHTTP_ADDREQ_FLAG_ADD |
                               WINHTTP_ADDREQ_FLAG_REPLACE),
            g_fake_http.header_modifiers);
  g_fake_http.on_close = nullptr;
  request.reset();
  std::ifstream in(file_.c_str(), std::ios::binary);
  const std::string written((std::istreambuf_iterator<char>(in)),
                            std::istreambuf_iterator<char>());
  // The first read (available + 1 bytes), then the fake's whole body again
  // for the range.
  EXPECT_EQ(1001u + 2500u, written.size());
}

TEST_F(SimpleRequestFakeTest, CredentialsSchemeChosenFromTheOffer) {
  struct Case {
    DWORD supported;
    DWORD chosen;  // 0: no credentials set
  } cases[] = {
      {WINHTTP_AUTH_SCHEME_BASIC, WINHTTP_AUTH_SCHEME_BASIC},
      {WINHTTP_AUTH_SCHEME_BASIC | WINHTTP_AUTH_SCHEME_DIGEST,
       WINHTTP_AUTH_SCHEME_DIGEST},
      {WINHTTP_AUTH_SCHEME_BASIC | WINHTTP_AUTH_SCHEME_DIGEST |
           WINHTTP_AUTH_SCHEME_NTLM,
       WINHTTP_AUTH_SCHEME_NTLM},
      {WINHTTP_AUTH_SCHEME_NTLM | WINHTTP_AUTH_SCHEME_NEGOTIATE |
           WINHTTP_AUTH_SCHEME_BASIC,
       WINHTTP_AUTH_SCHEME_NEGOTIATE},
      {WINHTTP_AUTH_SCHEME_PASSPORT, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "offer " << c.supported);
    for (int second : {200, 407}) {
      g_fake_http.Reset();
      g_fake_http.auth_supported = c.supported;
      g_fake_http.statuses = {407, second, 407};
      std::unique_ptr<SimpleRequest> request = Request(L"http://h.test/");
      EXPECT_EQ(S_OK, request->Send());
      EXPECT_EQ(second, request->GetHttpStatusCode());
      EXPECT_EQ(2, g_fake_http.sends);
      if (c.chosen) {
        ASSERT_EQ(1u, g_fake_http.credential_schemes.size());
        EXPECT_EQ(c.chosen, g_fake_http.credential_schemes[0]);
      } else {
        EXPECT_TRUE(g_fake_http.credential_schemes.empty());
      }
    }
  }
}

TEST_F(SimpleRequestFakeTest, ResendRequestRepeatsTheExchange) {
  g_fake_http.receive_results = {
      HRESULT_FROM_WIN32(ERROR_WINHTTP_RESEND_REQUEST)};
  std::unique_ptr<SimpleRequest> request = Request(L"http://h.test/");
  EXPECT_EQ(S_OK, request->Send());
  EXPECT_EQ(2, g_fake_http.sends);

  g_fake_http.Reset();
  g_fake_http.receive_results = {HRESULT_FROM_WIN32(ERROR_WINHTTP_TIMEOUT)};
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_WINHTTP_TIMEOUT),
            Request(L"http://h.test/")->Send());

  g_fake_http.Reset();
  g_fake_http.connect_result = HRESULT_FROM_WIN32(ERROR_WINHTTP_CANNOT_CONNECT);
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_WINHTTP_CANNOT_CONNECT),
            Request(L"http://h.test/")->Send());
}

TEST_F(SimpleRequestFakeTest, CancelAbandonsABlockedCallAndDeletesTheFile) {
  std::ofstream(file_.c_str(), std::ios::binary) << "earlier part";
  g_fake_http.block_in_receive = true;
  g_fake_http.blocked_event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::unique_ptr<SimpleRequest> request = Request(L"http://h.test/big");
  request->SetFilename(file_);
  std::thread canceller([&] {
    ::WaitForSingleObject(g_fake_http.blocked_event, INFINITE);
    EXPECT_EQ(S_OK, request->Cancel());
  });
  EXPECT_EQ(NET_E_CANCELLED, request->Send());
  canceller.join();
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesW(file_.c_str()));
  EXPECT_EQ(1, g_fake_http.sends);
}

TEST_F(SimpleRequestFakeTest, CloseFromAnotherThreadDuringSendIsSafe) {
  g_fake_http.block_in_receive = true;
  g_fake_http.blocked_event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::unique_ptr<SimpleRequest> request = Request(L"http://h.test/");
  std::thread closer([&] {
    ::WaitForSingleObject(g_fake_http.blocked_event, INFINITE);
    EXPECT_EQ(S_OK, request->Close());
  });
  // The attempt keeps its own reference to the state that Close dropped.
  EXPECT_EQ(NET_E_CANCELLED, request->Send());
  closer.join();
  EXPECT_EQ(0, request->GetHttpStatusCode());
}

HANDLE FailingGateEvent() {
  ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return nullptr;
}

HANDLE FailingGateEventWithoutError() {
  ::SetLastError(ERROR_SUCCESS);
  return nullptr;
}

// Without its gate event every read would look like a pause, and Send would
// send the request again and again.
TEST_F(SimpleRequestFakeTest, RequestWithoutAGateEventFailsInsteadOfResending) {
  struct Case {
    const char* name;
    GateEventCreator creator;
    HRESULT error;
  } cases[] = {
      {"creation fails", &FailingGateEvent, HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_MEMORY)},
      {"creation fails without a last error", &FailingGateEventWithoutError, E_FAIL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_fake_http.Reset();
    g_fake_http.body = "ok";
    SimpleRequest request(c.creator);
    request.SetSessionHandle(kSession);
    request.SetUrl(L"http://h.test/");
    // A safety net for a request that resends: cancel it after a few reads,
    // so that the test fails instead of hanging.
    int reads = 0;
    g_fake_http.on_read = [&] {
      if (++reads == 5) request.Cancel();
    };
    EXPECT_EQ(c.error, request.Send());
    EXPECT_EQ(0, g_fake_http.sends);
    EXPECT_EQ(c.error, request.Pause());
    EXPECT_EQ(c.error, request.Resume());
    EXPECT_EQ(c.error, request.Stop());
    EXPECT_EQ(c.error, request.Cancel());
    g_fake_http.on_read = nullptr;
  }

  // The request's own event: a request that is paused and resumed runs.
  g_fake_http.Reset();
  g_fake_http.body = "ok";
  std::unique_ptr<SimpleRequest> request = Request(L"http://h.test/");
  EXPECT_EQ(S_OK, request->Pause());
  EXPECT_EQ(S_OK, request->Resume());
  EXPECT_EQ(S_OK, request->Send());
  EXPECT_EQ(1, g_fake_http.sends);
}

// A Close that lands after Send began its attempt but before a handle the
// client just made is kept (here: called from inside the client's call, at
// the point where another thread's Close could land). The attempt must not
// keep the handle in the state that Close dropped, where nothing closes it.
TEST_F(SimpleRequestFakeTest, CloseBeforeAHandleIsKeptLeavesNoHandleOpen) {
  struct Case {
    const char* name;
    int close_at;  // the n-th handle made in the attempt
    int sends;
  } cases[] = {
      {"connection", 1, 0},
      {"request", 2, 0},
      {"no close", 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_fake_http.Reset();
    std::unique_ptr<SimpleRequest> request = Request(L"http://h.test/");
    int made = 0;
    g_fake_http.on_handle_made = [&] {
      if (++made == c.close_at) {
        EXPECT_EQ(S_OK, request->Close());
      }
    };
    const HRESULT hr = request->Send();
    EXPECT_EQ(c.sends, g_fake_http.sends);
    if (c.close_at) {
      EXPECT_EQ(NET_E_CANCELLED, hr);
      EXPECT_TRUE(g_fake_http.open_handles.empty());
    } else {
      EXPECT_EQ(S_OK, hr);
      EXPECT_EQ(2u, g_fake_http.open_handles.size());  // until Close
    }
    request.reset();
    EXPECT_TRUE(g_fake_http.open_handles.empty());
  }
}

}  // namespace
}  // namespace quelm
