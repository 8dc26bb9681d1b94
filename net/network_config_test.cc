// The network configuration over the fake client and fake detectors. Each
// test makes its own NetworkConfig, so no process-wide state is shared.
#include "net/network_config.h"

#include <gtest/gtest.h>

#include "base/user_context.h"
#include "testing/fake_http_client.h"
#include "net/net_errors.h"

namespace quelm {
namespace {

class ScriptedDetector : public ProxyDetectorInterface {
 public:
  ScriptedDetector(HRESULT result, const wchar_t* source, const wchar_t* proxy,
                   int* destroyed = nullptr)
      : result_(result), source_(source), proxy_(proxy), destroyed_(destroyed) {}
  ~ScriptedDetector() override {
    if (destroyed_) ++*destroyed_;
  }
  HRESULT Detect(ProxyConfig* config) override {
    // Every detector starts from a default record.
    EXPECT_TRUE(config->source.empty() && config->proxy.empty() &&
                config->proxy_bypass.empty() &&
                config->auto_config_url.empty() && !config->auto_detect);
    config->source = source_;
    config->proxy = proxy_;
    return result_;
  }

 private:
  HRESULT result_;
  const wchar_t* source_;
  const wchar_t* proxy_;
  int* destroyed_;
};

TEST(NetworkConfigTest, InitializeOpensTheSessionAndKeepsTheToken) {
  g_fake_http.Reset();
  NetworkConfig config;
  EXPECT_FALSE(config.initialized());
  HANDLE token = nullptr;
  ASSERT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token));
  ASSERT_EQ(S_OK, config.Initialize(token));
  EXPECT_TRUE(config.initialized());
  EXPECT_NE(nullptr, config.session_handle());
  EXPECT_EQ(token, config.session_token());
  std::wstring sid;
  ASSERT_EQ(S_OK, GetProcessUserSid(&sid));
  EXPECT_EQ(sid, config.user_sid());
}

// A request walks up to five configurations (developer key, Firefox,
// Internet Explorer, WinHTTP default, WPAD); the session's time-outs, which
// every request inherits, must end that walk well under a minute even when
// each attempt stalls in every phase, and none may be left unlimited.
TEST(NetworkConfigTest, SessionTimeOutsBoundTheWholeWalk) {
  g_fake_http.Reset();
  NetworkConfig config;
  ASSERT_EQ(S_OK, config.Initialize(nullptr));
  ASSERT_EQ(1u, g_fake_http.timeouts_set.size());
  const RecordedTimeouts& timeouts = g_fake_http.timeouts_set[0];
  EXPECT_EQ(config.session_handle(), timeouts.handle);
  for (int ms : {timeouts.resolve_ms, timeouts.connect_ms, timeouts.send_ms,
                 timeouts.receive_ms}) {
    EXPECT_GE(ms, 1000);  // 0 or -1 would mean no limit
  }
  EXPECT_LE(5 * (timeouts.resolve_ms + timeouts.connect_ms +
                 timeouts.send_ms + timeouts.receive_ms),
            50000);

  // The wait for all response headers is bounded like each receive.
  int headers_timeouts = 0;
  for (const RecordedOption& option : g_fake_http.dword_options_set) {
    if (option.option != WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT) continue;
    ++headers_timeouts;
    EXPECT_EQ(config.session_handle(), option.handle);
    EXPECT_EQ(static_cast<DWORD>(timeouts.receive_ms), option.value);
  }
  EXPECT_EQ(1, headers_timeouts);

  // A session that refuses them still serves: WinHTTP's own waits apply.
  g_fake_http.Reset();
  g_fake_http.set_timeouts_result = HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER);
  g_fake_http.set_option_result =
      HRESULT_FROM_WIN32(ERROR_WINHTTP_INCORRECT_HANDLE_TYPE);
  NetworkConfig refused;
  EXPECT_EQ(S_OK, refused.Initialize(nullptr));
  EXPECT_TRUE(refused.initialized());
  EXPECT_EQ(1u, g_fake_http.timeouts_set.size());
}

TEST(NetworkConfigTest, InitializeFailures) {
  struct Case {
    const char* name;
    HRESULT initialize_result, open_result, expected;
  } cases[] = {
      {"library missing", HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND), S_OK,
       NET_E_NOT_READY},
      {"session refused", S_OK, HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_MEMORY),
       HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_MEMORY)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_fake_http.Reset();
    g_fake_http.initialize_result = c.initialize_result;
    g_fake_http.open_result = c.open_result;
    NetworkConfig config;
    EXPECT_EQ(c.expected, config.Initialize(nullptr));
    EXPECT_FALSE(config.initialized());
    // A later start-up tries again.
    g_fake_http.Reset();
    EXPECT_EQ(S_OK, config.Initialize(nullptr));
    EXPECT_TRUE(config.initialized());
  }
}

TEST(NetworkConfigTest, DetectKeepsSuccessfulRecordsInRegistrationOrder) {
  int destroyed = 0;
  {
    NetworkConfig config;
    EXPECT_TRUE(config.GetConfigurations().empty());
    config.AddDetector(new ScriptedDetector(S_OK, L"Zorvan", L"a:1", &destroyed));
    config.AddDetector(new ScriptedDetector(E_FAIL, L"FireFox", L"b:2", &destroyed));
    config.AddDetector(new ScriptedDetector(S_FALSE, L"IE", L"c:3", &destroyed));
    EXPECT_EQ(S_OK, config.Detect());
    const std::vector<ProxyConfig> found = config.GetConfigurations();
    ASSERT_EQ(2u, found.size());
    EXPECT_EQ(L"Zorvan", found[0].source);
    EXPECT_EQ(L"a:1", found[0].proxy);
    EXPECT_EQ(L"IE", found[1].source);
  }
  EXPECT_EQ(3, destroyed);  // the configuration owns its detectors
}

TEST(NetworkConfigTest, DetectWithEveryDetectorFailingLeavesNothing) {
  NetworkConfig config;
  config.AddDetector(new ScriptedDetector(S_OK, L"Zorvan", L"a:1"));
  ASSERT_EQ(S_OK, config.Detect());
  EXPECT_EQ(1u, config.GetConfigurations().size());

  NetworkConfig failing;
  failing.AddDetector(new ScriptedDetector(E_FAIL, L"IE", L"a:1"));
  failing.AddDetector(new ScriptedDetector(E_ACCESSDENIED, L"winhttp", L"b:1"));
  EXPECT_EQ(S_OK, failing.Detect());
  EXPECT_TRUE(failing.GetConfigurations().empty());
}

TEST(NetworkConfigTest, InstanceIsOneObject) {
  EXPECT_EQ(&NetworkConfig::Instance(), &NetworkConfig::Instance());
}

}  // namespace
}  // namespace quelm
