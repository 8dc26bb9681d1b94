#include "setup/dll_search.h"

#include <windows.h>

#include "base/system_library.h"
#include "base/zero_initialized.h"

namespace {

// The system DLLs that other system DLLs load by bare name after the stub's
// entry point, on its three paths (a successful run, a failed run with its
// box, the failure ping), and that are no KnownDLLs on XP, Vista or 7 without
// the loader update. Found with WINEDEBUG=+loaddll on the test stub that
// searches as XP does, with each name planted beside it, and from the lists
// that other installers' stubs preload for the same reason. Each group is
// preloaded just before the stub's first call that can load one of its DLLs
// (dll_search.h says where), so that a run loads only what its path needs. The
// end-to-end suite plants every entry beside that stub (tests/e2e/run_e2e.py
// reads these lists); setup/dll_search_test.cc holds the lists as reviewed.

// Before the first window, the anchor window.
const wchar_t* const kFirstWindowDllList[] = {
    // Visual styles: user32 and the common controls 6 (bound by the
    // manifest) load it with the first window, the anchor window included,
    // and draw the message box with it. Not a KnownDLL on XP.
    L"uxtheme.dll",
    // Vista and 7: the visual styles ask the desktop window manager about
    // the window frame through it. XP has none.
    L"dwmapi.dll",
    // Alpha blending for the themed box's parts, loaded while the box is drawn.
    L"msimg32.dll",
    // The accessibility support that the common controls and the box load.
    L"oleacc.dll",
    // Vista and 7: the cryptographic base and the cryptographic service
    // providers under CoCreateGuid, which two paths reach before any other
    // group is due: the folder's name where its first name is taken (after
    // the shell's first folder call) and the ping's id (after WinHTTP). Here,
    // so that both paths have them.
    L"cryptbase.dll",
    L"cryptsp.dll",
};

// Before the first shell call: the rest of the list that other installers'
// stubs preload for the same reason, each on one of the stub's paths on XP,
// Vista or 7.
const wchar_t* const kShellDllList[] = {
    // The version resources that the shell and the compatibility check read
    // of a program they start,
    L"version.dll",
    // the compatibility database, consulted when the inner setup starts,
    L"apphelp.dll",
    // Vista and 7: the shell's property system, for a start and a delete,
    L"propsys.dll",
    // the COM+ catalog, which COM consults when the shell creates its
    // objects for a start or a delete,
    L"clbcatq.dll",
    // the user's profile, for the shell's folders (the Firefox proxy
    // detector's too) and the environment of a started program (Windows 7
    // moved part of it into profapi),
    L"userenv.dll",
    L"profapi.dll",
    // the set-up and device calls that the shell delay-loads,
    L"setupapi.dll",
    // and the access-control provider behind the security calls on files.
    L"ntmarta.dll",
    // The shell's delete and folder calls: the shortcut link information,
    // the sharing of a folder (asked before a folder goes), the server
    // client behind it, and the offline-files cache.
    L"linkinfo.dll",
    L"ntshrui.dll",
    L"srvcli.dll",
    L"cscapi.dll",
};

// Before WinHTTP is first loaded, which only the failure ping does: WinHTTP
// loads each of these by name once a request runs (its own dependencies,
// which the full-path load of WinHTTP cannot redirect because they are loaded
// later).
const wchar_t* const kNetworkDllList[] = {
    // The IP helper for the interfaces and the automatic proxy discovery,
    L"iphlpapi.dll",
    // the DNS client for the name of the report server and of the WPAD host,
    L"dnsapi.dll",
    // the DHCP client, asked for a proxy auto-configuration URL,
    L"dhcpcsvc.dll",
    // the certificate store of its TLS and proxy code,
    L"crypt32.dll",
    // on 7, the security support provider client for a proxy that answers
    // 407 and asks for the user's logon,
    L"sspicli.dll",
    // and the security providers that the security support loads by the bare
    // names of the SecurityProviders registry value the first time such a
    // proxy asks for the logon (seen under Wine with the value set: each is
    // taken from the program's folder). XP's value names four: the TLS
    // provider, the digest provider, and the two of the MSN logon (DPA and
    // MSN's own).
    L"schannel.dll",
    L"digest.dll",
    L"msapsspc.dll",
    L"msnsspc.dll",
    // Vista's and 7's value names one, the credential delegation provider.
    L"credssp.dll",
};

struct DllList {
  const wchar_t* const* names;
  size_t count;
};

#define ZORVAN_DLL_LIST(list) {list, sizeof(list) / sizeof(list[0])}
const DllList kDllLists[kDllGroupCount] = {
    ZORVAN_DLL_LIST(kFirstWindowDllList),
    ZORVAN_DLL_LIST(kShellDllList),
    ZORVAN_DLL_LIST(kNetworkDllList),
};
#undef ZORVAN_DLL_LIST

// Set only in the tests' control stub (TurnOffPreloadForTheControl). In .bss
// by name: with data sections it would take a .data section.
ZORVAN_ZERO_INITIALIZED bool g_preload_turned_off;

}  // namespace

void KeepCurrentDirectoryOutOfDllSearch(Kernel32Lookup lookup) {
  using SetDllDirectoryFn = BOOL(WINAPI*)(const wchar_t*);
  const auto set_dll_directory = reinterpret_cast<SetDllDirectoryFn>(lookup("SetDllDirectoryW"));
  if (set_dll_directory) set_dll_directory(L"");
}

void TurnOffPreloadForTheControl() { g_preload_turned_off = true; }

void PreloadSystemDlls(DllGroup group) {
  if (g_preload_turned_off) return;
  const DllList& list = kDllLists[group];
  for (size_t i = 0; i < list.count; ++i) LoadSystemLibrary(list.names[i]);
}

const wchar_t* const* PreloadedSystemDlls(DllGroup group, size_t* count) {
  *count = kDllLists[group].count;
  return kDllLists[group].names;
}

void HardenDllSearch(Kernel32Lookup lookup) {
  KeepCurrentDirectoryOutOfDllSearch(lookup);
  using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
  const auto set_default =
      reinterpret_cast<SetDefaultDllDirectoriesFn>(lookup("SetDefaultDllDirectories"));
  if (set_default) set_default(LOAD_LIBRARY_SEARCH_SYSTEM32);
  PreloadSystemDlls(kFirstWindowDlls);
}
