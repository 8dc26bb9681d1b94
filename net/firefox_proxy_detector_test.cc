// The Firefox proxy detector over prefs.js files written into a profile in
// the prefix's real application-data folder: the settings each file gives,
// the failures, and the cache keyed by profile, path and last-write time.
#include "net/firefox_proxy_detector.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/firefox_test_folder.h"

namespace quelm {
namespace {

// These two replace the LocalSystem check through the detector's second constructor.
bool NotSystem() { return false; }
bool System() { return true; }

// The value is inserted as it is, so string preferences must bring their own quotes:
// Pref("http_port", "3128") gives user_pref("network.proxy.http_port", 3128); and a line end.
std::string Pref(const char* name, const std::string& value) {
  return std::string("user_pref(\"network.proxy.") + name + "\", " + value + ");\n";
}

// Every proxy preference set; the type decides which of them count.
const std::string kAllSettings = Pref("autoconfig_url", "\"http://pac.example/proxy.pac\"") +
                                 Pref("http", "\"h1\"") + Pref("http_port", "3128") +
                                 Pref("ssl", "\"h2\"") + Pref("ssl_port", "443");

// The type comes first and the other settings follow, so a case can append a further line to
// override one of them, as the last value read for a preference wins.
std::string WithType(const char* type) { return Pref("type", type) + kAllSettings; }

// Puts a carriage return before each line feed, to show that Windows line ends do not leak into
// the captured values.
std::string CrLf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// The Firefox folder with profiles.ini naming one relative profile.
class FirefoxProxyDetectorTest : public ::testing::Test {
 protected:
  // Both profile directories exist from the start, but profiles.ini names only the first until a
  // test calls UseProfile again.
  void SetUp() override {
    profile_ = firefox_.MakeProfile(L"zorvan.default");
    other_profile_ = firefox_.MakeProfile(L"zorvan.other");
    UseProfile("zorvan.default");
  }

  // The leaf serves as both the profile's name and the end of its path, so switching profiles
  // changes both of those cache keys at once.
  void UseProfile(const char* leaf) {
    firefox_.WriteIni(std::string("[General]\nStartWithLastProfile=1\n\n[Profile0]\nName=") +
                      leaf + "\nIsRelative=1\nPath=Profiles/" + leaf + "\nDefault=1\n");
  }

  // This stays the first profile's file even after UseProfile has switched to the other one.
  std::wstring Prefs() const { return profile_ + L"\\prefs.js"; }

  // A new detector for each call starts with an empty cache, so a case cannot be answered with the
  // result of the one before, even if both files got the same write time.
  HRESULT DetectOnce(const std::string& prefs, ProxyConfig* config) {
    WriteTestFile(Prefs(), prefs);
    FirefoxProxyDetector detector(NotSystem);
    return detector.Detect(config);
  }

  FirefoxTestFolder firefox_;
  std::wstring profile_;
  std::wstring other_profile_;
};

// Each case writes a complete prefs.js and checks the resulting configuration. The type is a sum
// of bits, 4 for auto-detect, 2 for the URL and 1 for the proxy list, so type 5 gives auto-detect
// and the list but no URL, and type 8 gives nothing.
TEST_F(FirefoxProxyDetectorTest, TurnsThePreferencesIntoAConfiguration) {
  // The part after the first 1023 bytes would set another host if it were
  // read as a line of its own.
  const std::string tail = "user_pref(\"network.proxy.http\", \"tail\");";
  // The two slashes and 1021 letters fill exactly 1023 bytes, so the preference text begins right
  // where the first buffer's worth ends. The padding brings the line to 5000 bytes before its line
  // feed.
  const std::string long_line =
      "//" + std::string(1021, 'x') + tail + std::string(5000 - 1023 - tail.size(), 'x') + "\n";
  // The settings of type 3 written as UTF-16 with its mark.
  std::string utf16 = "\xFF\xFE";
  // Each ASCII byte is followed by a zero byte, as in little-endian UTF-16. The byte search for
  // "network.proxy." then finds no match, so the file counts as having no type and gives a direct
  // connection with S_OK.
  for (char c : WithType("3")) utf16 += std::string(1, c) + '\0';
  std::wstring acp_host(8, L'\0');
  // The byte 0xC4 depends on the thread's ANSI code page, so the expected host is converted at run
  // time. The length of -1 makes the returned count include the terminator, which is taken off
  // again; the text has 4 bytes plus the terminator, so 8 units are enough.
  acp_host.resize(::MultiByteToWideChar(CP_THREAD_ACP, 0, "h\xC4st", -1, &acp_host[0], 8) - 1);

  // The defaults let failing cases stop after the result, since their configuration is not
  // compared.
  struct Case {
    const char* name;
    std::string prefs;
    HRESULT result;
    bool auto_detect = false;
    std::wstring auto_config_url = L"";
    std::wstring proxy = L"";
  };
  const std::wstring pac = L"http://pac.example/proxy.pac";
  const std::wstring both = L"http=h1:3128;https=h2:443";
  // "eleven digits" does not fit in 32 bits and is an error, while 2147483647 has all three used
  // bits set and acts like type 7. A quoted type is not captured at all, so it counts as missing
  // and not as malformed.
  const Case cases[] = {
      {"no type", kAllSettings, S_OK, false, L"", L""},
      {"type 0", WithType("0"), S_OK, false, L"", L""},
      {"type 1", WithType("1"), S_OK, false, L"", both},
      {"type 2", WithType("2"), S_OK, false, pac, L""},
      {"type 3", WithType("3"), S_OK, false, pac, both},
      {"type 4", WithType("4"), S_OK, true, L"", L""},
      {"type 5", WithType("5"), S_OK, true, L"", both},
      {"type 6", WithType("6"), S_OK, true, pac, L""},
      {"type 7", WithType("7"), S_OK, true, pac, both},
      {"type 8", WithType("8"), S_OK, false, L"", L""},
      {"type 2 without URL", Pref("type", "2"), S_OK, false, L"", L""},
      {"type 1 without hosts", Pref("type", "1") + Pref("http_port", "80"), S_OK, false, L"",
       L""},
      {"HTTP host and port", Pref("type", "1") + Pref("http", "\"proxy\"") +
       Pref("http_port", "8080"), S_OK, false, L"", L"http=proxy:8080"},
      {"SSL only", Pref("type", "1") + Pref("ssl", "\"s\"") + Pref("ssl_port", "443") +
       Pref("http_port", "80"), S_OK, false, L"", L"https=s:443"},
      {"host without port", Pref("type", "1") + Pref("http", "\"h\""), S_OK, false, L"",
       L"http=h"},
      {"port 08080", Pref("type", "1") + Pref("http", "\"h\"") + Pref("http_port", "08080"),
       S_OK, false, L"", L"http=h:08080"},
      {"HTTP port 0", WithType("1") + Pref("http_port", "0"), E_INVALIDARG},
      {"HTTP port 70000", WithType("1") + Pref("http_port", "70000"), E_INVALIDARG},
      {"SSL port 0", WithType("1") + Pref("ssl_port", "0"), E_INVALIDARG},
      {"SSL port 70000", WithType("1") + Pref("ssl_port", "70000"), E_INVALIDARG},
      {"port 65535", WithType("1") + Pref("ssl_port", "65535"), S_OK, false, L"",
       L"http=h1:3128;https=h2:65535"},
      {"bad port of a type without bit 1", WithType("6") + Pref("http_port", "0"), S_OK, true,
       pac, L""},
      {"eleven digits", Pref("type", "12345678901"), E_UNEXPECTED},
      {"largest type", Pref("type", "2147483647") + kAllSettings, S_OK, true, pac, both},
      {"quoted type", Pref("type", "\"1\"") + kAllSettings, S_OK, false, L"", L""},
      {"CR LF", CrLf(WithType("3")), S_OK, false, pac, both},
      {"later line wins", WithType("1") + Pref("http", "\"later\""), S_OK, false, L"",
       L"http=later:3128;https=h2:443"},
      {"escaped quote skipped", WithType("1") + Pref("http", "\"a\\\"b\""), S_OK, false, L"",
       both},
      {"capital name skipped by the byte search",
       WithType("1") + "user_pref(\"NETWORK.PROXY.HTTP\", \"caps\");\n", S_OK, false, L"", both},
      {"capitals elsewhere match",
       WithType("1") + "USER_PREF(\"network.proxy.http\", \"Caps.Example\");\n", S_OK, false,
       L"", L"http=Caps.Example:3128;https=h2:443"},
      {"5000-byte line then a normal one", Pref("type", "1") + Pref("http", "\"next\"") +
       long_line + Pref("http_port", "8080"), S_OK, false, L"", L"http=next:8080"},
      {"ANSI text", Pref("type", "1") + Pref("http", "\"h\xC4st\""), S_OK, false, L"",
       L"http=" + acp_host},
      {"UTF-16 file", utf16, S_OK, false, L"", L""},
      {"empty file", "", S_OK, false, L"", L""},
  };
  for (const Case& c : cases) {
    ProxyConfig config;
    EXPECT_EQ(c.result, DetectOnce(c.prefs, &config)) << c.name;
    // A failed parse may leave the configuration partly filled, for instance with the URL set
    // before a bad port was found, so it is not compared.
    if (FAILED(c.result)) continue;
    EXPECT_EQ(L"FireFox", config.source) << c.name;
    EXPECT_EQ(c.auto_detect, config.auto_detect) << c.name;
    EXPECT_EQ(c.auto_config_url, config.auto_config_url) << c.name;
    EXPECT_EQ(c.proxy, config.proxy) << c.name;
    EXPECT_EQ(L"", config.proxy_bypass) << c.name;
  }
}

TEST_F(FirefoxProxyDetectorTest, MissingFilesAndLocalSystemGiveNothing) {
  ProxyConfig config;
  FirefoxProxyDetector detector(NotSystem);
  ::DeleteFileW(Prefs().c_str());
  // The failed time lookup does not end the call; this code comes from opening prefs.js for the
  // parse. With profiles.ini gone as well, the same code comes from the profile lookup instead.
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), detector.Detect(&config));
  firefox_.RemoveIni();
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), detector.Detect(&config));

  // As LocalSystem not even the profile is looked for.
  UseProfile("zorvan.default");
  WriteTestFile(Prefs(), WithType("1"));
  FirefoxProxyDetector as_system(System);
  ProxyConfig untouched;
  EXPECT_EQ(E_FAIL, as_system.Detect(&untouched));
  // ParsePrefsFile names the source before it opens the file, so an empty source shows that the
  // parse was never reached.
  EXPECT_EQ(L"", untouched.source);
}

TEST_F(FirefoxProxyDetectorTest, KeepsTheLastResultWhileTheFileKeepsItsTime) {
  FirefoxProxyDetector detector(NotSystem);
  ProxyConfig config;
  WriteTestFile(Prefs(), WithType("1"));
  const FILETIME first_time = LastWriteTime(Prefs());
  ASSERT_EQ(S_OK, detector.Detect(&config));
  EXPECT_EQ(L"http=h1:3128;https=h2:443", config.proxy);

  // New content under the old time: the file is not read again.
  WriteTestFile(Prefs(), WithType("4"));
  // Name, path and time now all match the cached entry, so only the content differs, and the
  // detector does not look at that.
  SetLastWriteTime(Prefs(), first_time);
  // Clearing the configuration makes sure that the values checked next were written by this Detect
  // call and are not left from the first.
  config = ProxyConfig();
  ASSERT_EQ(S_OK, detector.Detect(&config));
  EXPECT_EQ(L"FireFox", config.source);
  EXPECT_FALSE(config.auto_detect);
  EXPECT_EQ(L"http=h1:3128;https=h2:443", config.proxy);

  // The same content written anew, with a new time: parsed anew.
  FILETIME later = first_time;
  // One unit of the high half is 2^32 steps of 100 nanoseconds, about seven minutes, so the new
  // time is clearly different from the old one.
  later.dwHighDateTime += 1;
  SetLastWriteTime(Prefs(), later);
  config = ProxyConfig();
  ASSERT_EQ(S_OK, detector.Detect(&config));
  EXPECT_TRUE(config.auto_detect);
  EXPECT_EQ(L"", config.proxy);
}

TEST_F(FirefoxProxyDetectorTest, AFailedParseKeepsTheOldResult) {
  FirefoxProxyDetector detector(NotSystem);
  ProxyConfig config;
  WriteTestFile(Prefs(), WithType("1"));
  const FILETIME first_time = LastWriteTime(Prefs());
  ASSERT_EQ(S_OK, detector.Detect(&config));

  FILETIME later = first_time;
  later.dwHighDateTime += 1;
  // WithType already sets port 3128; the appended line replaces it with 0, which is out of range
  // and fails the parse.
  WriteTestFile(Prefs(), WithType("1") + Pref("http_port", "0"));
  SetLastWriteTime(Prefs(), later);
  EXPECT_EQ(E_INVALIDARG, detector.Detect(&config));
  // The failed parse stored neither its time nor its path, so the second call finds no match and
  // parses again instead of reporting a cached success.
  EXPECT_EQ(E_INVALIDARG, detector.Detect(&config));  // a failure is not kept

  // The first time again: the first result comes back, not this content.
  WriteTestFile(Prefs(), WithType("4"));
  // With its original time back, the file matches the entry that the failures left in place, so
  // the type 1 result returns although the file now says type 4.
  SetLastWriteTime(Prefs(), first_time);
  config = ProxyConfig();
  ASSERT_EQ(S_OK, detector.Detect(&config));
  EXPECT_FALSE(config.auto_detect);
  EXPECT_EQ(L"http=h1:3128;https=h2:443", config.proxy);
}

TEST_F(FirefoxProxyDetectorTest, AnotherProfileIsReadEvenWithTheSameFileTime) {
  FirefoxProxyDetector detector(NotSystem);
  ProxyConfig config;
  WriteTestFile(Prefs(), WithType("1"));
  const FILETIME time = LastWriteTime(Prefs());
  ASSERT_EQ(S_OK, detector.Detect(&config));

  const std::wstring other_prefs = other_profile_ + L"\\prefs.js";
  WriteTestFile(other_prefs, WithType("4"));
  // With equal write times, only the profile's name and path can tell the two files apart; a cache
  // keyed by time alone would return the first profile's proxies.
  SetLastWriteTime(other_prefs, time);
  UseProfile("zorvan.other");
  config = ProxyConfig();
  ASSERT_EQ(S_OK, detector.Detect(&config));
  EXPECT_TRUE(config.auto_detect);
  EXPECT_EQ(L"", config.proxy);
}

TEST(FileLastWriteTimeTest, ReadsFilesAndFolders) {
  FirefoxTestFolder firefox;
  const std::wstring folder = firefox.MakeProfile(L"zorvan.time");
  const std::wstring file = folder + L"\\prefs.js";
  WriteTestFile(file, "x");
  // FILETIME holds the low half first. The two halves differ, so swapping them would be noticed.
  const FILETIME set = {0x12345678, 0x01D00000};
  SetLastWriteTime(file, set);
  FILETIME time = {};
  EXPECT_EQ(S_OK, GetFileLastWriteTime(file.c_str(), &time));
  EXPECT_EQ(set.dwLowDateTime, time.dwLowDateTime);
  EXPECT_EQ(set.dwHighDateTime, time.dwHighDateTime);
  time = {};
  // A folder takes the branch that adds the backup flag. Its exact time is not known here, so the
  // test only asks for a non-zero high half, after the reset above has removed the file's value.
  EXPECT_EQ(S_OK, GetFileLastWriteTime(folder.c_str(), &time));
  EXPECT_NE(0u, time.dwHighDateTime);
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND),
            GetFileLastWriteTime((folder + L"\\missing.js").c_str(), &time));
}

}  // namespace
}  // namespace quelm
