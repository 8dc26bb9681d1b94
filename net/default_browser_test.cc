// The default-browser lookup against the real registry: the user's and the
// machine's StartMenuInternet values, written by the test and put back
// afterwards.
#include "net/default_browser.h"

#include <gtest/gtest.h>

#include "testing/registry_value.h"

namespace quelm {
namespace {

// The path has no root because the test writes the same subkey under both HKEY_CURRENT_USER and
// HKEY_LOCAL_MACHINE.
const wchar_t kStartMenuInternet[] = L"SOFTWARE\\Clients\\StartMenuInternet";

TEST(DefaultBrowserTest, UsersChoiceWinsThenMachinesThenInternetExplorer) {
  // The expected name keeps the registry's spelling, since only the type lookup ignores case:
  // "firefox.exe" comes back in lower case yet maps to BROWSER_FIREFOX.
  struct Case {
    const char* name;
    const wchar_t* user;     // null: no value
    const wchar_t* machine;  // null: no value
    const wchar_t* expected_name;
    BrowserType expected_type;
  } cases[] = {
      {"user's Firefox over machine's IE", L"FIREFOX.EXE", L"IEXPLORE.EXE", L"FIREFOX.EXE",
       BROWSER_FIREFOX},
      {"user's IE over machine's Firefox", L"IEXPLORE.EXE", L"FIREFOX.EXE", L"IEXPLORE.EXE",
       BROWSER_IE},
      {"no user value: machine's", nullptr, L"FIREFOX.EXE", L"FIREFOX.EXE", BROWSER_FIREFOX},
      {"empty user value: machine's", L"", L"FIREFOX.EXE", L"FIREFOX.EXE", BROWSER_FIREFOX},
      {"neither", nullptr, nullptr, L"IEXPLORE.EXE", BROWSER_IE},
      {"both empty", L"", L"", L"IEXPLORE.EXE", BROWSER_IE},
      {"lower case", L"firefox.exe", nullptr, L"firefox.exe", BROWSER_FIREFOX},
      {"mixed case", nullptr, L"iExplore.exe", L"iExplore.exe", BROWSER_IE},
      {"another browser", L"QUILLBROWSE.EXE", L"FIREFOX.EXE", L"QUILLBROWSE.EXE",
       BROWSER_UNKNOWN},
      {"a longer name", L"FIREFOX.EXE.OLD", nullptr, L"FIREFOX.EXE.OLD", BROWSER_UNKNOWN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SavedRegistryValue user(HKEY_CURRENT_USER, kStartMenuInternet, L"");
    SavedRegistryValue machine(HKEY_LOCAL_MACHINE, kStartMenuInternet, L"");
    // A deleted value and an empty one are separate cases, but both must fall through to the next
    // source, because the lookup only asks whether the name is still empty.
    ASSERT_TRUE(c.user ? user.SetString(c.user) : user.Delete());
    ASSERT_TRUE(c.machine ? machine.SetString(c.machine) : machine.Delete());

    // Starting with text shows that the lookup clears its output first; otherwise the "neither"
    // case would keep this text and never reach the fallback.
    std::wstring name = L"left over";
    EXPECT_EQ(S_OK, GetDefaultBrowserName(&name));
    EXPECT_EQ(c.expected_name, name);
    // 1 matches no enumerator, so even an expected BROWSER_UNKNOWN passes only if the call really
    // writes the result.
    BrowserType type = static_cast<BrowserType>(1);
    EXPECT_EQ(S_OK, GetDefaultBrowserType(&type));
    EXPECT_EQ(c.expected_type, type);
  }
}

}  // namespace
}  // namespace quelm
