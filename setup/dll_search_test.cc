// The system DLLs that the stub preloads: the reviewed list, and after the
// preload each of them that this system has is loaded from its system folder.
#include "setup/dll_search.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <set>
#include <string>

namespace {

// Reviewed: what the stub's own paths load by bare name (the visual styles
// and WinHTTP's dependencies), the list that other installers' stubs preload,
// and what WinHTTP's logon to a proxy and the shell's delete and folder calls
// load on Vista and 7. Dropping one from the stub's list fails here; a name
// that Wine lacks is skipped below as on a Windows that lacks it.
const wchar_t* const kReviewed[] = {
    L"uxtheme.dll",  L"dwmapi.dll",   L"msimg32.dll",  L"oleacc.dll",    L"version.dll",
    L"apphelp.dll",  L"propsys.dll",  L"clbcatq.dll",  L"userenv.dll",   L"profapi.dll",
    L"setupapi.dll", L"ntmarta.dll",  L"linkinfo.dll", L"ntshrui.dll",   L"srvcli.dll",
    L"cscapi.dll",   L"cryptbase.dll", L"cryptsp.dll", L"iphlpapi.dll",  L"dnsapi.dll",
    L"dhcpcsvc.dll", L"crypt32.dll",  L"sspicli.dll",
};

std::wstring Lower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(towlower(c));
  return text;
}

TEST(PreloadSystemDlls, LoadsEveryReviewedDllThatTheSystemHasFromTheSystemFolder) {
  size_t count = 0;
  const wchar_t* const* listed = PreloadedSystemDlls(&count);
  std::set<std::wstring> names, reviewed;
  for (size_t i = 0; i < count; ++i) names.insert(Lower(listed[i]));
  for (const wchar_t* name : kReviewed) reviewed.insert(name);
  EXPECT_EQ(reviewed, names);
  EXPECT_EQ(count, names.size()) << "a name is listed twice";

  PreloadSystemDlls();
  wchar_t system[MAX_PATH];
  const UINT length = ::GetSystemDirectoryW(system, MAX_PATH);
  ASSERT_NE(0u, length);
  size_t present = 0;
  for (const wchar_t* name : kReviewed) {
    const std::wstring path = std::wstring(system, length) + L"\\" + name;
    if (::GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) continue;  // not here
    ++present;
    const HMODULE module = ::GetModuleHandleW(name);
    ASSERT_NE(nullptr, module) << "not loaded: " << path;
    wchar_t loaded[MAX_PATH];
    ASSERT_NE(0u, ::GetModuleFileNameW(module, loaded, MAX_PATH));
    EXPECT_EQ(Lower(path), Lower(loaded)) << name;
  }
  EXPECT_GE(present, 10u) << "the system folder lacks most of the list";
}

}  // namespace
