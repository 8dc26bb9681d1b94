// The network start-up over the fake client. Which detectors it registers,
// and in what order, shows in what they find: the test makes each source
// offer something (the developer key in the real registry, the Internet
// Explorer and WinHTTP answers in the fake). The LocalSystem branch, which
// Wine cannot reach, runs through fakes of the LocalSystem question, the token
// lookup and the default-browser query, each case on a fresh configuration.
#include "net/network_startup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/user_context.h"
#include "testing/fake_http_client.h"
#include "testing/firefox_test_folder.h"
#include "net/net_errors.h"
#include "net/network_startup_seams.h"
#include "testing/registry_value.h"

namespace quelm {
namespace {

// Source names in registration order when the default browser is not Firefox.
const std::vector<std::wstring> kThreeDetectors = {L"Zorvan", L"IE", L"winhttp"};

// What the start-up's operations answer, and what they saw.
struct StartupWorld {
  // The defaults describe an ordinary user with Internet Explorer as the default browser, so a
  // test sets only what differs.
  HRESULT is_local_system_result = S_OK;
  bool is_system = false;
  HANDLE token_to_hand_out = nullptr;  // null: no logged-on user was found
  BrowserType browser = BROWSER_IE;
  HRESULT browser_query_result = S_OK;
  int system_questions = 0;
  int token_lookups = 0;
  int browser_queries = 0;
  bool browser_query_impersonated = false;
};
// Global because the operations are plain function pointers and cannot carry state of their own;
// SetUp resets it before each test.
StartupWorld g_world;

// Reads success as the thread having a token of its own, which it has only while it impersonates.
bool ThreadImpersonates() {
  std::wstring sid;
  return SUCCEEDED(GetThreadUserSid(&sid));
}

// Stores the answer even when the result is a failure, so a test can pair an error with a true
// answer.
HRESULT FakeIsLocalSystem(bool* is_system) {
  ++g_world.system_questions;
  *is_system = g_world.is_system;
  return g_world.is_local_system_result;
}

// Keeps the contract of the real lookup: a null token comes with a failure code, here
// ERROR_NOT_FOUND.
HRESULT FakeGetLoggedOnUserToken(HANDLE* token) {
  ++g_world.token_lookups;
  *token = g_world.token_to_hand_out;
  return *token != nullptr ? S_OK : HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
}

// Impersonation has to be sampled inside the call, since the start-up has ended it by the time a
// test can look.
HRESULT FakeGetDefaultBrowserType(BrowserType* type) {
  ++g_world.browser_queries;
  g_world.browser_query_impersonated = ThreadImpersonates();
  *type = g_world.browser;
  return g_world.browser_query_result;
}

const NetworkStartupOps kFakeOps = {&FakeIsLocalSystem, &FakeGetLoggedOnUserToken,
                                    &FakeGetDefaultBrowserType};

// A primary token of this process's own user, standing in for the logged-on
// user's token.
HANDLE NewPrimaryToken() {
  // Stays null when either call fails. The process token is only the source of the copy and is
  // closed here; the copy belongs to the caller until the start-up takes it over.
  HANDLE process_token = nullptr;
  HANDLE primary = nullptr;
  if (::OpenProcessToken(::GetCurrentProcess(), TOKEN_DUPLICATE | TOKEN_QUERY, &process_token)) {
    ::DuplicateTokenEx(process_token,
                       TOKEN_QUERY | TOKEN_IMPERSONATE | TOKEN_DUPLICATE | TOKEN_ASSIGN_PRIMARY,
                       nullptr, SecurityImpersonation, TokenPrimary, &primary);
    ::CloseHandle(process_token);
  }
  return primary;
}

// GetHandleInformation fails on a closed handle, which is how the tests see whether a token was
// closed.
bool IsOpenHandle(HANDLE handle) {
  DWORD flags = 0;
  return ::GetHandleInformation(handle, &flags) != FALSE;
}

class NetworkStartupTest : public ::testing::Test {
 protected:
  NetworkStartupTest()
      : host_(HKEY_LOCAL_MACHINE, L"Software\\Zorvan\\RezaruDur", L"ProxyHost"),
        port_(HKEY_LOCAL_MACHINE, L"Software\\Zorvan\\RezaruDur", L"ProxyPort"),
        user_browser_(HKEY_CURRENT_USER, L"SOFTWARE\\Clients\\StartMenuInternet", L"") {}

  // Gives each source its own host and port (1, 2 and 3), so a found proxy can be traced to its
  // detector. The reset comes first, or it would discard the answers set here.
  void SetUp() override {
    ASSERT_TRUE(host_.SetString(L"dev-proxy.test"));
    ASSERT_TRUE(port_.SetDword(1));
    // Keeps the real default-browser query, which only the first test uses, from answering Firefox
    // and adding a fourth detector.
    ASSERT_TRUE(user_browser_.SetString(L"IEXPLORE.EXE"));
    g_fake_http.Reset();
    g_fake_http.ie_proxy_result = S_OK;
    g_fake_http.ie_proxy = L"ie-proxy.test:2";
    g_fake_http.default_proxy_result = S_OK;
    g_fake_http.default_access_type = WINHTTP_ACCESS_TYPE_NAMED_PROXY;
    g_fake_http.default_proxy = L"wh-proxy.test:3";
    g_world = StartupWorld();
  }

  // The sources of what the registered detectors find, in registration order.
  static std::vector<std::wstring> Sources(NetworkConfig& config) {
    // Runs detection afresh; the failure tests take an empty result as proof that no detector was
    // registered.
    config.Detect();
    std::vector<std::wstring> sources;
    for (const ProxyConfig& found : config.GetConfigurations()) sources.push_back(found.source);
    return sources;
  }

  SavedRegistryValue host_;
  SavedRegistryValue port_;
  SavedRegistryValue user_browser_;
};

// Uses the process-wide configuration, so S_OK depends on nothing else in this process having set
// it up before; the other tests make their own.
TEST_F(NetworkStartupTest, ProgramStartUpRegistersTheDetectorsOnceInTheirOrder) {
  NetworkConfig& config = NetworkConfig::Instance();
  ASSERT_EQ(S_OK, InitializeNetworkConfig());
  EXPECT_TRUE(config.initialized());
  EXPECT_EQ(nullptr, config.session_token()) << "Wine never runs as LocalSystem";
  EXPECT_EQ(kThreeDetectors, Sources(config));
  const std::vector<ProxyConfig> found = config.GetConfigurations();
  ASSERT_EQ(3u, found.size());
  EXPECT_EQ(L"dev-proxy.test:1", found[0].proxy);
  EXPECT_EQ(L"ie-proxy.test:2", found[1].proxy);
  EXPECT_EQ(L"wh-proxy.test:3", found[2].proxy);

  // The second call must leave the three detectors as they are, not add them again.
  EXPECT_EQ(S_FALSE, InitializeNetworkConfig());
  EXPECT_EQ(kThreeDetectors, Sources(config));
}

TEST_F(NetworkStartupTest, OrdinaryUserLooksForNoTokenAndImpersonatesNobody) {
  NetworkConfig config;
  ASSERT_EQ(S_OK, InitializeNetworkConfigWith(&config, kFakeOps));
  EXPECT_EQ(0, g_world.token_lookups);
  EXPECT_EQ(1, g_world.browser_queries);
  EXPECT_FALSE(g_world.browser_query_impersonated);
  EXPECT_EQ(nullptr, config.session_token());
  EXPECT_EQ(1, g_fake_http.clients_made);

  // Later calls change nothing and ask nothing.
  EXPECT_EQ(S_FALSE, InitializeNetworkConfigWith(&config, kFakeOps));
  EXPECT_EQ(1, g_world.system_questions);
  EXPECT_EQ(1, g_world.browser_queries);
  EXPECT_EQ(1, g_fake_http.clients_made) << "no second session";
  EXPECT_EQ(kThreeDetectors, Sources(config));
}

// The ini file leads to the profile folder, whose prefs.js gives a manual proxy (type 1) with host
// and port apart; they come out joined as http=ff-proxy.test:4, between the developer key's entry
// and Internet Explorer's.
TEST_F(NetworkStartupTest, FirefoxAsTheDefaultBrowserAddsItsDetectorSecond) {
  FirefoxTestFolder firefox;
  const std::wstring profile = firefox.MakeProfile(L"startup.default");
  firefox.WriteIni("[Profile0]\nName=default\nIsRelative=1\nPath=Profiles/startup.default\n"
                   "Default=1\n");
  WriteTestFile(profile + L"\\prefs.js",
                "user_pref(\"network.proxy.type\", 1);\n"
                "user_pref(\"network.proxy.http\", \"ff-proxy.test\");\n"
                "user_pref(\"network.proxy.http_port\", 4);\n");
  g_world.browser = BROWSER_FIREFOX;
  NetworkConfig config;
  ASSERT_EQ(S_OK, InitializeNetworkConfigWith(&config, kFakeOps));
  const std::vector<std::wstring> four = {L"Zorvan", L"FireFox", L"IE", L"winhttp"};
  EXPECT_EQ(four, Sources(config));
  const std::vector<ProxyConfig> found = config.GetConfigurations();
  ASSERT_EQ(4u, found.size());
  EXPECT_EQ(L"http=ff-proxy.test:4", found[1].proxy);
}

// The fake stores Firefox along with the error, so three detectors show that the result code
// decides, not the stored type.
TEST_F(NetworkStartupTest, FailedBrowserQueryCountsAsNotFirefox) {
  g_world.browser = BROWSER_FIREFOX;
  g_world.browser_query_result = E_ACCESSDENIED;
  NetworkConfig config;
  ASSERT_EQ(S_OK, InitializeNetworkConfigWith(&config, kFakeOps));
  EXPECT_EQ(kThreeDetectors, Sources(config));
}

// After success the configuration holds the very handle the lookup returned, still open, while the
// thread is back to its own identity.
TEST_F(NetworkStartupTest, LocalSystemRegistersTheDetectorsAsTheLoggedOnUser) {
  const HANDLE token = NewPrimaryToken();
  ASSERT_NE(nullptr, token);
  g_world.is_system = true;
  g_world.token_to_hand_out = token;
  NetworkConfig config;
  ASSERT_EQ(S_OK, InitializeNetworkConfigWith(&config, kFakeOps));
  EXPECT_EQ(1, g_world.token_lookups);
  EXPECT_TRUE(g_world.browser_query_impersonated);
  EXPECT_FALSE(ThreadImpersonates()) << "the impersonation ends with the start-up";
  EXPECT_EQ(token, config.session_token());
  EXPECT_TRUE(IsOpenHandle(token));
  EXPECT_EQ(kThreeDetectors, Sources(config));
}

// A failed lookup does not fail the start-up: the browser is still asked, without impersonation,
// and the session token stays null.
TEST_F(NetworkStartupTest, LocalSystemWithoutALoggedOnUserGoesOnAsItself) {
  g_world.is_system = true;
  NetworkConfig config;
  ASSERT_EQ(S_OK, InitializeNetworkConfigWith(&config, kFakeOps));
  EXPECT_EQ(1, g_world.token_lookups);
  EXPECT_EQ(1, g_world.browser_queries);
  EXPECT_FALSE(g_world.browser_query_impersonated);
  EXPECT_TRUE(config.initialized());
  EXPECT_EQ(nullptr, config.session_token());
  EXPECT_EQ(kThreeDetectors, Sources(config));
}

// The session is opened after the token lookup and before the default browser is asked, so a
// failure there has a token to close but no browser query to count. The client's own error comes
// back as NET_E_NOT_READY.
TEST_F(NetworkStartupTest, FailedSessionClosesTheTokenRegistersNothingAndLetsALaterCallRetry) {
  const HANDLE token = NewPrimaryToken();
  ASSERT_NE(nullptr, token);
  g_world.is_system = true;
  g_world.token_to_hand_out = token;
  g_fake_http.initialize_result = HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
  NetworkConfig config;
  EXPECT_EQ(NET_E_NOT_READY, InitializeNetworkConfigWith(&config, kFakeOps));
  EXPECT_FALSE(IsOpenHandle(token));
  EXPECT_FALSE(config.initialized());
  EXPECT_EQ(0, g_world.browser_queries);
  EXPECT_TRUE(Sources(config).empty());

  g_fake_http.initialize_result = S_OK;
  // The first token is closed by now, so the retry needs a new one.
  g_world.token_to_hand_out = NewPrimaryToken();
  ASSERT_EQ(S_OK, InitializeNetworkConfigWith(&config, kFakeOps));
  EXPECT_EQ(2, g_world.system_questions);
  EXPECT_EQ(g_world.token_to_hand_out, config.session_token());
  EXPECT_EQ(kThreeDetectors, Sources(config));
}

TEST_F(NetworkStartupTest, FailedLocalSystemQuestionSetsNothingUp) {
  g_world.is_local_system_result = E_ACCESSDENIED;
  // True on purpose: with false, zero token lookups would prove nothing about the error.
  g_world.is_system = true;
  NetworkConfig config;
  EXPECT_EQ(E_ACCESSDENIED, InitializeNetworkConfigWith(&config, kFakeOps));
  EXPECT_EQ(0, g_world.token_lookups);
  EXPECT_EQ(0, g_world.browser_queries);
  EXPECT_EQ(0, g_fake_http.clients_made);
  EXPECT_FALSE(config.initialized());
  EXPECT_TRUE(Sources(config).empty());
}

}  // namespace
}  // namespace quelm
