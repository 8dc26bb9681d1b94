// The system DLLs that the stub preloads: the reviewed lists of each group,
// and after a group's preload each of its DLLs that this system has is loaded
// from its system folder; the search calls that HardenDllSearch makes.
#include "setup/dll_search.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

// Reviewed: what the stub's own paths load by bare name (the visual styles
// and WinHTTP's dependencies), the list that other installers' stubs preload,
// what WinHTTP's logon to a proxy and the shell's delete and folder calls
// load on Vista and 7, and the security providers that the logon to a proxy
// loads by name on XP, Vista and 7, each in the group preloaded before its
// first use.
// Dropping one from the stub's lists, or moving it to another group, fails
// here; a name that Wine lacks is skipped below as on a Windows that lacks it.
struct ReviewedGroup {
  DllGroup group;
  std::vector<std::wstring> names;
};
const ReviewedGroup kReviewed[] = {
    {kFirstWindowDlls,
     {L"uxtheme.dll", L"dwmapi.dll", L"msimg32.dll", L"oleacc.dll", L"cryptbase.dll",
      L"cryptsp.dll"}},
    {kShellDlls,
     {L"version.dll", L"apphelp.dll", L"propsys.dll", L"clbcatq.dll", L"userenv.dll",
      L"profapi.dll", L"setupapi.dll", L"ntmarta.dll", L"linkinfo.dll", L"ntshrui.dll",
      L"srvcli.dll", L"cscapi.dll"}},
    {kNetworkDlls,
     {L"iphlpapi.dll", L"dnsapi.dll", L"dhcpcsvc.dll", L"crypt32.dll", L"sspicli.dll",
      L"schannel.dll", L"digest.dll", L"msapsspc.dll", L"msnsspc.dll", L"credssp.dll"}},
};

std::wstring Lower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(towlower(c));
  return text;
}

TEST(PreloadSystemDlls, EachGroupLoadsEveryReviewedDllThatTheSystemHasFromTheSystemFolder) {
  static_assert(sizeof(kReviewed) / sizeof(kReviewed[0]) == kDllGroupCount, "a group unreviewed");
  wchar_t system[MAX_PATH];
  const UINT length = ::GetSystemDirectoryW(system, MAX_PATH);
  ASSERT_NE(0u, length);
  std::set<std::wstring> every;
  size_t listed_in_all = 0, present = 0;
  for (const ReviewedGroup& reviewed : kReviewed) {
    SCOPED_TRACE(reviewed.group);
    size_t count = 0;
    std::set<std::wstring> names;
    for (const char* name = PreloadedSystemDlls(reviewed.group); *name;
         name += strlen(name) + 1, ++count) {
      names.insert(Lower(std::wstring(name, name + strlen(name))));
    }
    EXPECT_EQ(std::set<std::wstring>(reviewed.names.begin(), reviewed.names.end()), names);
    EXPECT_EQ(count, names.size()) << "a name is listed twice";
    every.insert(names.begin(), names.end());
    listed_in_all += count;

    PreloadSystemDlls(reviewed.group);
    for (const std::wstring& name : reviewed.names) {
      const std::wstring path = std::wstring(system, length) + L"\\" + name;
      if (::GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) continue;  // not here
      ++present;
      const HMODULE module = ::GetModuleHandleW(name.c_str());
      ASSERT_NE(nullptr, module) << "not loaded: " << path;
      wchar_t loaded[MAX_PATH];
      ASSERT_NE(0u, ::GetModuleFileNameW(module, loaded, MAX_PATH));
      EXPECT_EQ(Lower(path), Lower(loaded));
    }
  }
  EXPECT_EQ(listed_in_all, every.size()) << "a name is in two groups";
  EXPECT_GE(present, 10u) << "the system folder lacks most of the lists";
}

// The search calls of HardenDllSearch, as a lookup that records them sees
// them: which entry points it asked for, and each call with its argument.
std::vector<std::string> g_calls;

BOOL WINAPI RecordSetDllDirectory(const wchar_t* path) {
  g_calls.push_back(path == nullptr ? "SetDllDirectoryW(null)"
                                    : "SetDllDirectoryW(\"" +
                                          std::string(path, path + wcslen(path)) + "\")");
  return TRUE;
}

BOOL WINAPI RecordSetDefaultDllDirectories(DWORD flags) {
  char text[48];
  snprintf(text, sizeof(text), "SetDefaultDllDirectories(0x%lx)", static_cast<unsigned long>(flags));
  g_calls.push_back(text);
  return TRUE;
}

void* RecordingLookup(const char* name) {
  g_calls.push_back(std::string("lookup ") + name);
  if (strcmp(name, "SetDllDirectoryW") == 0) {
    return reinterpret_cast<void*>(&RecordSetDllDirectory);
  }
  if (strcmp(name, "SetDefaultDllDirectories") == 0) {
    return reinterpret_cast<void*>(&RecordSetDefaultDllDirectories);
  }
  return nullptr;
}

TEST(HardenDllSearch, TakesTheCurrentDirectoryOutAndSearchesOnlyTheSystemFolder) {
  static_assert(LOAD_LIBRARY_SEARCH_SYSTEM32 == 0x800, "the system folder alone");
  g_calls.clear();
  HardenDllSearch(&RecordingLookup);
  const std::vector<std::string> expected = {
      "lookup SetDllDirectoryW",
      "SetDllDirectoryW(\"\")",
      "lookup SetDefaultDllDirectories",
      "SetDefaultDllDirectories(0x800)",
  };
  EXPECT_EQ(expected, g_calls);
}

}  // namespace
