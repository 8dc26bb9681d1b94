// The Internet Explorer and WinHTTP-default detectors over the recording fake
// client, for what Wine's WinHTTP cannot show: failing queries, and that every
// string the client hands over is freed and the client deleted on every way
// out of Detect.
#include "net/proxy_detectors.h"

#include <gtest/gtest.h>

#include "testing/fake_http_client.h"

namespace quelm {
namespace {

// Drives IEProxyDetector and DefaultProxyDetector through scripted outcomes of the global fake
// client. Each test resets the fake, sets the results and strings it will hand out, runs one
// Detect, and then compares the returned code, the filled ProxyConfig and the fake's own counts.
// Because that state is global, a run without a Reset before it would inherit the earlier run's
// counts and strings.
constexpr HRESULT kModuleNotFound = HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
constexpr HRESULT kNotEnoughMemory = HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_MEMORY);

// Whether every string that the fake handed out went back to the heap. The
// fake allocates them with GlobalAlloc, which takes them from the process heap.
bool EveryHandedOutStringFreed() {
  for (void* text : g_fake_http.handed_out_strings) {
    // HeapValidate succeeds for a block that is still allocated, so a nonzero result here means a
    // leak.
    if (::HeapValidate(::GetProcessHeap(), 0, text)) return false;
  }
  return true;
}

TEST(ProxyDetectorsOverFakeClientTest, IEFreesWhatItWasHandedAndTheClientOnEveryWayOut) {
  // When initialize_result is a failure the query is never reached, which is why the last row
  // expects no strings even though its query_result is S_OK.
  struct Case {
    const char* name;
    HRESULT initialize_result, query_result, expected;
    size_t handed_out;
  } cases[] = {
      {"settings read", S_OK, S_OK, S_OK, 3},
      {"query fails after handing out", S_OK, kNotEnoughMemory, kNotEnoughMemory, 3},
      {"WinHTTP missing", kModuleNotFound, S_OK, kModuleNotFound, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_fake_http.Reset();
    g_fake_http.initialize_result = c.initialize_result;
    g_fake_http.ie_proxy_result = c.query_result;
    g_fake_http.ie_auto_detect = true;
    g_fake_http.ie_auto_config_url = L"http://wpad.corp.test/proxy.pac";
    g_fake_http.ie_proxy = L"ie-proxy.test:3128";
    g_fake_http.ie_proxy_bypass = L"<local>";

    // The constructor takes a plain function pointer, so the lambda must not capture anything.
    IEProxyDetector detector([] { return false; });
    ProxyConfig config;
    const HRESULT hr = detector.Detect(&config);
    // Checked straight after Detect, because a later heap allocation could reuse a freed address
    // and make that string look unfreed.
    EXPECT_TRUE(EveryHandedOutStringFreed());
    EXPECT_EQ(c.expected, hr);
    EXPECT_EQ(c.handed_out, g_fake_http.handed_out_strings.size());
    // One client is made even when initialization fails, since MakeClient stores it in the
    // unique_ptr before calling Initialize.
    EXPECT_EQ(1, g_fake_http.clients_made);
    EXPECT_EQ(0, g_fake_http.clients_alive);
    if (hr == S_OK) {
      EXPECT_EQ(L"IE", config.source);
      EXPECT_TRUE(config.auto_detect);
      EXPECT_EQ(L"http://wpad.corp.test/proxy.pac", config.auto_config_url);
      EXPECT_EQ(L"ie-proxy.test:3128", config.proxy);
      EXPECT_EQ(L"<local>", config.proxy_bypass);
    }
  }
}

TEST(ProxyDetectorsOverFakeClientTest, IEAsksNoClientWhenRunningAsLocalSystem) {
  g_fake_http.Reset();
  // The query is set to succeed, so E_FAIL can come only from the LocalSystem check, which Detect
  // makes before it creates a client.
  g_fake_http.ie_proxy_result = S_OK;
  IEProxyDetector detector([] { return true; });
  ProxyConfig config;
  EXPECT_EQ(E_FAIL, detector.Detect(&config));
  EXPECT_EQ(0, g_fake_http.clients_made);
}

TEST(ProxyDetectorsOverFakeClientTest, DefaultFreesWhatItWasHandedAndTheClientOnEveryWayOut) {
  // Detect looks at the access type only after it has wrapped both strings, so the E_FAIL rows
  // still expect two strings handed out and freed.
  struct Case {
    const char* name;
    HRESULT initialize_result, query_result;
    DWORD access_type;
    HRESULT expected;
    size_t handed_out;
  } cases[] = {
      {"named proxy", S_OK, S_OK, WINHTTP_ACCESS_TYPE_NAMED_PROXY, S_OK, 2},
      {"direct access with texts", S_OK, S_OK, WINHTTP_ACCESS_TYPE_NO_PROXY, E_FAIL, 2},
      {"never set", S_OK, S_OK, 0, E_FAIL, 2},
      {"query fails after handing out", S_OK, kNotEnoughMemory,
       WINHTTP_ACCESS_TYPE_NAMED_PROXY, kNotEnoughMemory, 2},
      {"WinHTTP missing", kModuleNotFound, S_OK, WINHTTP_ACCESS_TYPE_NAMED_PROXY,
       kModuleNotFound, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_fake_http.Reset();
    g_fake_http.initialize_result = c.initialize_result;
    g_fake_http.default_proxy_result = c.query_result;
    g_fake_http.default_access_type = c.access_type;
    g_fake_http.default_proxy = L"wh-proxy.test:8080";
    g_fake_http.default_proxy_bypass = L"*.corp.test";

    DefaultProxyDetector detector;
    ProxyConfig config;
    const HRESULT hr = detector.Detect(&config);
    EXPECT_TRUE(EveryHandedOutStringFreed());
    EXPECT_EQ(c.expected, hr);
    EXPECT_EQ(c.handed_out, g_fake_http.handed_out_strings.size());
    EXPECT_EQ(1, g_fake_http.clients_made);
    EXPECT_EQ(0, g_fake_http.clients_alive);
    if (hr == S_OK) {
      EXPECT_EQ(L"winhttp", config.source);
      EXPECT_EQ(L"wh-proxy.test:8080", config.proxy);
      EXPECT_EQ(L"*.corp.test", config.proxy_bypass);
      // ProxyInfo supplies neither of these two fields; ClearUnset empties them.
      EXPECT_FALSE(config.auto_detect);
      EXPECT_EQ(L"", config.auto_config_url);
    }
  }
}

}  // namespace
}  // namespace quelm
