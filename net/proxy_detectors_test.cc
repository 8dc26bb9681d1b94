// The developer-key, Internet Explorer and WinHTTP-default detectors against
// the real registry and Wine's real WinHTTP. Every value a test writes into
// the shared prefix is put back when the test ends.
#include "net/proxy_detectors.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "net/http_client.h"
#include "testing/registry_value.h"

namespace quelm {
namespace {

// Runs each detector end to end: a test writes settings to the registry, directly or through a
// real HttpClient, then calls Detect and compares the resulting ProxyConfig. SavedRegistryValue
// objects wrap the values being changed, so they must be constructed before the first write and
// stay alive until the last Detect. The developer-key tests use a key of their own, while the
// other two groups change the settings that WinHTTP itself reads. Only the answer to whether the
// caller is LocalSystem is replaced, and only in one test.
constexpr HRESULT kFileNotFound = static_cast<HRESULT>(0x80070002);

// The developer-key detector reads a key of the tests' own, named like the
// program's key with a trailing backslash.
const wchar_t kDeveloperSubkey[] = L"Software\\Zorvan Tests\\DeveloperProxy";
// Must name the same key as kDeveloperSubkey: the tests write through that one and the detector
// reads through this one.
const wchar_t kDeveloperKeyName[] = L"HKLM\\Software\\Zorvan Tests\\DeveloperProxy\\";

// For a source that supplies nothing but a proxy: the other fields must come out empty, as
// ClearUnset leaves them.
void ExpectOnly(const ProxyConfig& config, const wchar_t* source,
                const wchar_t* proxy) {
  EXPECT_EQ(source, config.source);
  EXPECT_EQ(proxy, config.proxy);
  EXPECT_FALSE(config.auto_detect);
  EXPECT_EQ(L"", config.auto_config_url);
  EXPECT_EQ(L"", config.proxy_bypass);
}

TEST(ZorvanProxyDetectorTest, OffersHostColonSignedPortOnlyWhenBothValuesExist) {
  // Marks a port that is not written. A missing host is recognized by its null pointer instead, so
  // host_type does not matter in those rows.
  const DWORD kNone = REG_NONE;
  // Detect reads the host before the port and needs both, so either one missing gives the same
  // error. The port is cast to int for %d, which turns 4294967295 (0xFFFFFFFF) into -1. The proxy
  // column is not compared in the failing rows.
  struct Case {
    const char* name;
    const wchar_t* host;  // null: not written
    DWORD host_type;
    DWORD port_type;  // REG_NONE: not written
    DWORD port;
    HRESULT expected;
    const wchar_t* proxy;
  } cases[] = {
      {"no key", nullptr, kNone, kNone, 0, kFileNotFound, L""},
      {"host without port", L"dev-proxy.test", REG_SZ, kNone, 0, kFileNotFound, L""},
      {"port without host", nullptr, kNone, REG_DWORD, 3128, kFileNotFound, L""},
      {"host and port", L"dev-proxy.test", REG_SZ, REG_DWORD, 3128, S_OK,
       L"dev-proxy.test:3128"},
      {"empty host", L"", REG_SZ, REG_DWORD, 8080, S_OK, L":8080"},
      {"port zero", L"dev-proxy.test", REG_SZ, REG_DWORD, 0, S_OK, L"dev-proxy.test:0"},
      {"largest port is signed", L"dev-proxy.test", REG_SZ, REG_DWORD, 4294967295u, S_OK,
       L"dev-proxy.test:-1"},
      {"host with environment variables", L"%ZORVAN_TEST_PROXY_HOST%.test", REG_EXPAND_SZ,
       REG_DWORD, 81, S_OK, L"expanded-host.test:81"},
  };
  // Set in this process's own environment, where the REG_EXPAND_SZ row is expanded:
  // %ZORVAN_TEST_PROXY_HOST%.test becomes expanded-host.test, and port 81 is then appended.
  ASSERT_TRUE(::SetEnvironmentVariableW(L"ZORVAN_TEST_PROXY_HOST", L"expanded-host"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both objects end with each pass of the loop, so one row's values do not carry over. A host
    // left behind would make "port without host" succeed.
    SavedRegistryValue host(HKEY_LOCAL_MACHINE, kDeveloperSubkey, L"ProxyHost");
    SavedRegistryValue port(HKEY_LOCAL_MACHINE, kDeveloperSubkey, L"ProxyPort");
    if (c.host) {
      ASSERT_TRUE(host.SetString(c.host, c.host_type));
    }
    if (c.port_type != kNone) {
      ASSERT_TRUE(port.SetDword(c.port));
    }

    ZorvanProxyDetector detector(kDeveloperKeyName);
    ProxyConfig config;
    EXPECT_EQ(c.expected, detector.Detect(&config));
    if (c.expected == S_OK) ExpectOnly(config, L"Zorvan", c.proxy);
  }
  ::SetEnvironmentVariableW(L"ZORVAN_TEST_PROXY_HOST", nullptr);
}

TEST(ZorvanProxyDetectorTest, RefusesAPortStoredAsText) {
  SavedRegistryValue host(HKEY_LOCAL_MACHINE, kDeveloperSubkey, L"ProxyHost");
  SavedRegistryValue port(HKEY_LOCAL_MACHINE, kDeveloperSubkey, L"ProxyPort");
  ASSERT_TRUE(host.SetString(L"dev-proxy.test"));
  ASSERT_TRUE(port.SetString(L"3128"));
  ZorvanProxyDetector detector(kDeveloperKeyName);
  ProxyConfig config;
  // Only the failure is pinned down, not which error code the registry read gives.
  EXPECT_TRUE(FAILED(detector.Detect(&config)));
}

TEST(ZorvanProxyDetectorTest, CutsAHostLongerThanTheFormatterTakes) {
  SavedRegistryValue host(HKEY_LOCAL_MACHINE, kDeveloperSubkey, L"ProxyHost");
  SavedRegistryValue port(HKEY_LOCAL_MACHINE, kDeveloperSubkey, L"ProxyPort");
  // With 3000 characters the host alone fills the formatter's 1024, so the colon and the port are
  // lost as well.
  const std::wstring long_host(3000, L'h');
  ASSERT_TRUE(host.SetString(long_host));
  ASSERT_TRUE(port.SetDword(80));
  ZorvanProxyDetector detector(kDeveloperKeyName);
  ProxyConfig config;
  ASSERT_EQ(S_OK, detector.Detect(&config));
  EXPECT_LE(config.proxy.size(), 1024u);
  EXPECT_GE(config.proxy.size(), 1000u);
  // Comparing with a prefix of the host shows that the result is nothing but host characters; a
  // ":80" at its end would fail here.
  EXPECT_EQ(long_host.substr(0, config.proxy.size()), config.proxy);
}

// The current user's connection settings as WinHTTP reads them: 0x46, a
// counter, the flags (1 direct, 2 proxy, 4 script URL, 8 auto-detect), then
// the proxy list, the bypass list and the script URL, each as a byte count
// followed by that many ANSI bytes.
std::vector<uint8_t> ConnectionSettings(DWORD flags, const std::string& proxy,
                                        const std::string& bypass,
                                        const std::string& script_url) {
  std::vector<uint8_t> bytes;
  auto put_dword = [&bytes](DWORD value) {
    // Lowest byte first: a count of 18 is written as 12 00 00 00 in hexadecimal.
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
  };
  // No terminator is written, so the count alone marks where a text ends. "ie-proxy.test:3128"
  // becomes the count 18 and 18 bytes; an empty text is just a zero count.
  auto put_text = [&](const std::string& text) {
    put_dword(static_cast<DWORD>(text.size()));
    bytes.insert(bytes.end(), text.begin(), text.end());
  };
  put_dword(0x46);
  put_dword(7);
  put_dword(flags);
  put_text(proxy);
  put_text(bypass);
  put_text(script_url);
  // What follows the script URL in the value; WinHTTP does not read it.
  for (int i = 0; i < 8; ++i) put_dword(0);
  // With three empty texts this comes to 56 bytes: three leading DWORDs, three zero counts and
  // eight trailing DWORDs.
  return bytes;
}

const wchar_t kUserConnections[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";

TEST(IEProxyDetectorTest, OffersTheUsersSettingsEvenWhenTheyAreEmpty) {
  // The flags and the texts have to agree: a row with a proxy sets 2, one with a script URL sets
  // 4, and auto_detect is expected exactly where 8 is set. The last row sets only 1 and still
  // expects S_OK, because Detect does not reject empty settings.
  struct Case {
    const char* name;
    DWORD flags;
    const char* proxy;
    const char* bypass;
    const char* script_url;
    bool auto_detect;
  } cases[] = {
      {"proxy and bypass", 1 | 2, "ie-proxy.test:3128", "<local>;*.corp.test", "", false},
      {"per-scheme proxies", 1 | 2, "http=a.test:80;https=b.test:443", "", "", false},
      {"script and auto-detect", 1 | 4 | 8, "", "", "http://wpad.corp.test/proxy.pac", true},
      {"auto-detect alone", 1 | 8, "", "", "", true},
      {"no settings at all", 1, "", "", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SavedRegistryValue settings(HKEY_CURRENT_USER, kUserConnections,
                                L"DefaultConnectionSettings");
    ASSERT_TRUE(settings.SetBinary(ConnectionSettings(c.flags, c.proxy, c.bypass,
                                                      c.script_url)));
    // The default constructor asks the real IsRunningAsSystem, so this test passes only when it is
    // not run as LocalSystem.
    IEProxyDetector detector;
    ProxyConfig config;
    ASSERT_EQ(S_OK, detector.Detect(&config));
    EXPECT_EQ(L"IE", config.source);
    EXPECT_EQ(c.auto_detect, config.auto_detect);
    const std::string proxy(c.proxy), bypass(c.bypass), script_url(c.script_url);
    // Widening byte by byte is enough because the texts in the table are plain ASCII.
    EXPECT_EQ(std::wstring(proxy.begin(), proxy.end()), config.proxy);
    EXPECT_EQ(std::wstring(bypass.begin(), bypass.end()), config.proxy_bypass);
    EXPECT_EQ(std::wstring(script_url.begin(), script_url.end()), config.auto_config_url);
  }
}

TEST(IEProxyDetectorTest, OffersNothingToACallerRunningAsLocalSystem) {
  SavedRegistryValue settings(HKEY_CURRENT_USER, kUserConnections,
                              L"DefaultConnectionSettings");
  // Both detectors below read this same value, so their different results come from the
  // LocalSystem answer alone.
  ASSERT_TRUE(settings.SetBinary(ConnectionSettings(1 | 2, "ie-proxy.test:3128", "", "")));
  IEProxyDetector as_system([] { return true; });
  ProxyConfig config;
  EXPECT_EQ(E_FAIL, as_system.Detect(&config));
  // The refusal comes before Detect writes to the record, so a caller can pass the same one to
  // another detector, as happens below.
  EXPECT_EQ(L"", config.source);
  EXPECT_EQ(L"", config.proxy);

  IEProxyDetector as_user([] { return false; });
  ASSERT_EQ(S_OK, as_user.Detect(&config));
  EXPECT_EQ(L"ie-proxy.test:3128", config.proxy);
}

// WinHTTP keeps its default configuration in this machine-wide value.
const wchar_t kMachineConnections[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";

TEST(DefaultProxyDetectorTest, OffersTheWinHttpDefaultOnlyWhenItNamesAProxy) {
  // Must come before the first SetDefaultProxyConfiguration, which overwrites the machine-wide
  // value that has to be restored.
  SavedRegistryValue saved(HKEY_LOCAL_MACHINE, kMachineConnections, L"WinHttpSettings");
  std::unique_ptr<HttpClient> client(CreateHttpClient());
  ASSERT_TRUE(client);
  ASSERT_EQ(S_OK, client->Initialize());

  // Writable arrays, because the structure's string members are non-const pointers and a literal
  // would not convert.
  wchar_t proxy[] = L"wh-proxy.test:8080";
  wchar_t bypass[] = L"*.corp.test;<local>";
  ASSERT_EQ(S_OK, client->SetDefaultProxyConfiguration(
                      {WINHTTP_ACCESS_TYPE_NAMED_PROXY, proxy, bypass}));
  DefaultProxyDetector detector;
  ProxyConfig config;
  ASSERT_EQ(S_OK, detector.Detect(&config));
  EXPECT_EQ(L"winhttp", config.source);
  EXPECT_EQ(proxy, config.proxy);
  EXPECT_EQ(bypass, config.proxy_bypass);
  EXPECT_FALSE(config.auto_detect);
  EXPECT_EQ(L"", config.auto_config_url);

  ASSERT_EQ(S_OK, client->SetDefaultProxyConfiguration(
                      {WINHTTP_ACCESS_TYPE_NO_PROXY, nullptr, nullptr}));
  ProxyConfig direct;
  // The query itself succeeds here; E_FAIL comes from the access type not being a named proxy.
  EXPECT_EQ(E_FAIL, detector.Detect(&direct)) << "direct access";

  // Removes the value that the calls above wrote, so that WinHTTP finds no stored default at all,
  // a different state from a stored direct-access one.
  ASSERT_TRUE(saved.Delete());
  ProxyConfig unset;
  EXPECT_EQ(E_FAIL, detector.Detect(&unset)) << "never set";
}

}  // namespace
}  // namespace quelm
