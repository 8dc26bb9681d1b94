#include "report/failure_ping.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report/report_ids.h"
#include "testing/registry_value.h"

namespace {

const std::wstring kUpdaterKey = L"Software\\Zorvan\\Zorvan Updater";
const wchar_t kHomePath[] = L"home_path";

// The country Wine gives the user: US unless the test run sets
// ZORVAN_EXPECTED_COUNTRY beside LC_ALL.
std::wstring ExpectedCountry() {
  wchar_t value[16] = {};
  const DWORD length = ::GetEnvironmentVariableW(L"ZORVAN_EXPECTED_COUNTRY", value, 16);
  return length > 0 && length < 16 ? value : L"US";
}

std::wstring Lower(std::wstring text) {
  for (wchar_t& c : text) {
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
  }
  return text;
}

// 36 characters: upper-case hexadecimal in groups 8-4-4-4-12 joined by "-".
bool IsUserId(const std::wstring& text) {
  if (text.size() != 36) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const wchar_t c = text[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != L'-') return false;
    } else if (!((c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'F'))) {
      return false;
    }
  }
  return true;
}

TEST(ExtractBrand, TakesLettersDigitsAndUnderscoresAfterTheFirstBrandKey) {
  struct Case {
    const wchar_t* command_line;
    const wchar_t* brand;
  };
  const Case cases[] = {
      {L"-install brand=ABCD_12 -x", L"ABCD_12"},
      {L"-extra appname=x&brand=QXRT&lang=en", L"QXRT"},
      {L"brand=AB-CD", L"AB"},
      {L"Brand=XYZ", L""},  // case-sensitive
      {L"brand=A brand=B", L"A"},
      {L"-install brand=", L""},
      {L"xbrand=Q", L"Q"},  // no word boundary
      {L"brand=az09AZ_\"", L"az09AZ_"},
      {L"brand=\x00C4" L"B", L""},  // a letter, but not an ASCII one
      {L"brand =X brand=Y", L"Y"},
      {L"-install -tag=lang=en", L""},
      // A tag quoted whole on the inner setup's line.
      {L"-install -extra \"appname=Zorvan Updater&brand=ABCD\"", L"ABCD"},
      {L"", L""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(std::wstring(c.brand), ExtractBrand(c.command_line)) << c.command_line;
  }
  EXPECT_EQ(L"", ExtractBrand(nullptr));
}

// Each test starts without home_path and puts back what was there.
class WithHomePath : public ::testing::Test {
 protected:
  void SetUp() override { DeleteRegistryValue(HKEY_LOCAL_MACHINE, kUpdaterKey, kHomePath); }
  SavedRegistryValue saved_{HKEY_LOCAL_MACHINE, kUpdaterKey, kHomePath};
};

using ReportPath = WithHomePath;

TEST_F(ReportPath, IsSlashHomePathInstall) {
  struct Case {
    const wchar_t* home_path;  // null: no value
    const wchar_t* path;
  };
  const Case cases[] = {
      {nullptr, L"/install"},
      {L"inst/x", L"/inst/x/install"},
      {L"inst/x/", L"/inst/x/install"},
      {L"/x", L"//x/install"},
      {L"", L"/install"},
  };
  for (const Case& c : cases) {
    if (c.home_path == nullptr) {
      DeleteRegistryValue(HKEY_LOCAL_MACHINE, kUpdaterKey, kHomePath);
    } else {
      WriteRegistryString(HKEY_LOCAL_MACHINE, kUpdaterKey, kHomePath, c.home_path);
    }
    EXPECT_EQ(std::wstring(c.path), GetReportPath()) << (c.home_path ? c.home_path : L"(none)");
  }
  // A value that is not a string cannot be read as one.
  WriteRegistryValue(HKEY_LOCAL_MACHINE, kUpdaterKey, kHomePath, REG_DWORD, {'a', 0, 'b', 0});
  EXPECT_EQ(L"/install", GetReportPath());
}

TEST(BuildUrl, PicksTheSchemeByPortAndSeparatesThePath) {
  struct Case {
    uint16_t port;
    const wchar_t* path;
    const wchar_t* url;
  };
  const Case cases[] = {
      {443, L"/p?q=1", L"https://host.example:443/p?q=1"},
      {80, L"/p?q=1", L"http://host.example:80/p?q=1"},
      {80, L"p", L"http://host.example:80/p"},
      {8443, L"", L"http://host.example:8443/"},
      {65535, L"//x", L"http://host.example:65535//x"},
      {0, L"/", L"http://host.example:0/"},
  };
  for (const Case& c : cases) {
    std::wstring url;
    EXPECT_EQ(S_OK, BuildUrl(L"host.example", c.port, c.path, &url)) << c.url;
    EXPECT_EQ(std::wstring(c.url), url);
  }
}

TEST(BuildUrl, RefusesAUrlLongerThan1023CharactersInsteadOfCuttingIt) {
  const std::wstring head = L"http://h:80/";  // 12 characters
  std::wstring path(kMaxUrlLength - head.size(), L'a');
  std::wstring url;
  ASSERT_EQ(S_OK, BuildUrl(L"h", 80, path.c_str(), &url));
  EXPECT_EQ(head + path, url);
  EXPECT_EQ(1023u, url.size());

  path.push_back(L'b');
  url = L"untouched";
  EXPECT_EQ(kUrlTooLong, BuildUrl(L"h", 80, path.c_str(), &url));
  EXPECT_EQ(static_cast<HRESULT>(0x8007007A), kUrlTooLong);
  EXPECT_EQ(L"untouched", url);
  EXPECT_EQ(kUrlTooLong, BuildUrl(std::wstring(2000, L'h').c_str(), 80, L"/", &url));
}

TEST(UserCountryCode, IsTheTwoLetterCodeOfTheUsersNation) {
  EXPECT_EQ(E_POINTER, GetUserCountryCode(nullptr));
  std::wstring country = L"old";
  ASSERT_EQ(S_OK, GetUserCountryCode(&country));
  EXPECT_EQ(ExpectedCountry(), country);
}

TEST(UserCountryCode, LooksTheCallsUpAndAnswersAsTheyDo) {
  // The stub looks both calls up at run time (Windows 2000 lacks them); this
  // test program imports them. The looked-up calls and the imported ones,
  // passed in, give what the imported ones give when called directly.
  wchar_t code[9] = {};
  ASSERT_NE(0, ::GetGeoInfoW(::GetUserGeoID(GEOCLASS_NATION), GEO_ISO2, code, 9, 0));
  std::wstring looked_up;
  ASSERT_EQ(S_OK, GetUserCountryCode(&looked_up));
  EXPECT_EQ(std::wstring(code), looked_up);
  std::wstring passed_in;
  ASSERT_EQ(S_OK, GetUserCountryCodeWith(GeoApi{::GetUserGeoID, ::GetGeoInfoW}, &passed_in));
  EXPECT_EQ(std::wstring(code), passed_in);
}

// Stand-ins that must not be reached when the other call is missing.
GEOID WINAPI UnexpectedUserGeoId(GEOCLASS) {
  ADD_FAILURE() << "GetUserGeoID called";
  return GEOID_NOT_AVAILABLE;
}
int WINAPI UnexpectedGeoInfo(GEOID, GEOTYPE, LPWSTR, int, LANGID) {
  ADD_FAILURE() << "GetGeoInfoW called";
  return 0;
}

TEST(UserCountryCode, WithoutTheCountryCallsIsEmptyAndLeavesTheCountryAsItWas) {
  // Windows 2000: kernel32 has neither call, or (in principle) only one.
  const GeoApi missing[] = {
      {nullptr, nullptr}, {nullptr, UnexpectedGeoInfo}, {UnexpectedUserGeoId, nullptr}};
  for (const GeoApi& api : missing) {
    std::wstring country = L"old";
    ::SetLastError(ERROR_ACCESS_DENIED);  // whatever came before is not the answer
    EXPECT_EQ(kNoCountryCalls, GetUserCountryCodeWith(api, &country));
    EXPECT_EQ(L"old", country);
    std::wstring empty;
    EXPECT_EQ(kNoCountryCalls, GetUserCountryCodeWith(api, &empty));
    EXPECT_EQ(L"", empty);  // what the ping sends as gl
  }
  EXPECT_EQ(static_cast<HRESULT>(0x8007007F), kNoCountryCalls);
  EXPECT_EQ(E_POINTER, GetUserCountryCodeWith(GeoApi{nullptr, nullptr}, nullptr));
}

// The user's nation as Wine keeps it. A number that names no nation makes
// the system's lookup fail, as for a user whose location is unknown.
class UnknownNation : public ::testing::Test {
 protected:
  void SetUp() override {
    DeleteRegistryValue(HKEY_LOCAL_MACHINE, kUpdaterKey, kHomePath);
    WriteRegistryString(HKEY_CURRENT_USER, kGeoKey, L"Nation", L"99999");
  }
  static constexpr const wchar_t* kGeoKey = L"Control Panel\\International\\Geo";
  SavedRegistryValue saved_nation_{HKEY_CURRENT_USER, kGeoKey, L"Nation"};
  SavedRegistryValue saved_home_path_{HKEY_LOCAL_MACHINE, kUpdaterKey, kHomePath};
};

TEST_F(UnknownNation, LeavesTheCountryAsItWasAndSendsGlEmpty) {
  std::wstring country = L"old";
  EXPECT_EQ(static_cast<HRESULT>(0x80070057), GetUserCountryCode(&country));  // invalid parameter
  EXPECT_EQ(L"old", country);
  std::wstring url;
  ASSERT_EQ(S_OK, BuildFailurePingUrl(L"brand=B", 7, &url));
  EXPECT_NE(std::wstring::npos, url.find(L"&hl=&gl=&brand=B&userid=")) << url;
}

TEST(NewUserId, IsAFreshUpperCaseGuidWithoutBraces) {
  std::wstring first;
  std::wstring second;
  ASSERT_EQ(S_OK, NewUserId(&first));
  ASSERT_EQ(S_OK, NewUserId(&second));
  EXPECT_TRUE(IsUserId(first)) << first;
  EXPECT_TRUE(IsUserId(second)) << second;
  EXPECT_NE(first, second);
  EXPECT_EQ(0u, ProcessReportIds().record().id_count);  // nothing recorded on success
}

using FailurePingUrl = WithHomePath;

// Splits a ping URL at its user id: what comes before, the id, what follows.
struct SplitUrl {
  std::wstring before;
  std::wstring user_id;
  std::wstring after;
};
SplitUrl Split(const std::wstring& url) {
  const std::wstring key = L"&userid=";
  const size_t at = url.find(key);
  if (at == std::wstring::npos) return {url, L"", L""};
  const size_t id = at + key.size();
  const size_t end = url.find(L'&', id);
  return {url.substr(0, id), url.substr(id, end - id),
          end == std::wstring::npos ? L"" : url.substr(end)};
}

TEST_F(FailurePingUrl, CarriesTheKeysInOrderWithBrandCountryUserIdAndErrorCode) {
  struct Case {
    const wchar_t* command_line;
    uint32_t error_code;
    const wchar_t* brand;
    const wchar_t* ec;
  };
  const Case cases[] = {
      {L"-install brand=ABCD_12 -x", 0x80420062, L"ABCD_12", L"2151809122"},
      {L"-extra appname=x&brand=QXRT&lang=en", 13, L"QXRT", L"13"},
      {L"-install", 0, L"", L"0"},
      {L"Brand=XYZ brand=AB-CD", 0xFFFFFFFF, L"AB", L"4294967295"},
  };
  const std::wstring head = L"http://reports.test.example:80/install?ci_app=ZorvanUpdater"
                            L"&v=2.4.1591.6512&old_v=&hl=&gl=" + Lower(ExpectedCountry());
  for (const Case& c : cases) {
    std::wstring url;
    ASSERT_EQ(S_OK, BuildFailurePingUrl(c.command_line, c.error_code, &url)) << c.command_line;
    const SplitUrl parts = Split(url);
    EXPECT_EQ(head + L"&brand=" + c.brand + L"&userid=", parts.before);
    EXPECT_TRUE(IsUserId(parts.user_id)) << url;
    EXPECT_EQ(L"&ec=" + std::wstring(c.ec), parts.after);
  }
}

TEST_F(FailurePingUrl, MakesANewUserIdEachTime) {
  std::wstring first;
  std::wstring second;
  ASSERT_EQ(S_OK, BuildFailurePingUrl(L"brand=X", 1, &first));
  ASSERT_EQ(S_OK, BuildFailurePingUrl(L"brand=X", 1, &second));
  EXPECT_NE(Split(first).user_id, Split(second).user_id);
  EXPECT_EQ(Split(first).before, Split(second).before);
}

TEST_F(FailurePingUrl, TakesItsPathFromTheHomePath) {
  WriteRegistryString(HKEY_LOCAL_MACHINE, kUpdaterKey, kHomePath, L"inst/x");
  std::wstring url;
  ASSERT_EQ(S_OK, BuildFailurePingUrlForBrand(L"B", 5, &url));
  EXPECT_EQ(0u, url.find(L"http://reports.test.example:80/inst/x/install?ci_app=")) << url;
}

TEST_F(FailurePingUrl, IsRefusedNotCutWhenLongerThan1023Characters) {
  std::wstring url;
  ASSERT_EQ(S_OK, BuildFailurePingUrlForBrand(L"", 0, &url));
  // Each brand character lengthens the URL by one.
  const std::wstring longest_brand(kMaxUrlLength - url.size(), L'B');
  ASSERT_EQ(S_OK, BuildFailurePingUrlForBrand(longest_brand, 0, &url));
  EXPECT_EQ(1023u, url.size());
  EXPECT_NE(std::wstring::npos, url.find(L"&brand=" + longest_brand + L"&userid="));
  EXPECT_EQ(L"&ec=0", url.substr(url.size() - 5));

  // One more character: nothing comes back, not even a shortened URL, and the
  // same goes for a command line carrying such a brand or a long home path.
  url = L"untouched";
  EXPECT_EQ(kUrlTooLong, BuildFailurePingUrlForBrand(longest_brand + L"B", 0, &url));
  EXPECT_EQ(L"untouched", url);
  EXPECT_EQ(kUrlTooLong,
            BuildFailurePingUrl((L"-install brand=" + std::wstring(5000, L'Q')).c_str(), 0, &url));
  WriteRegistryString(HKEY_LOCAL_MACHINE, kUpdaterKey, kHomePath, std::wstring(1100, L'h'));
  EXPECT_EQ(kUrlTooLong, BuildFailurePingUrlForBrand(L"B", 0, &url));
  EXPECT_EQ(L"untouched", url);
}

}  // namespace
