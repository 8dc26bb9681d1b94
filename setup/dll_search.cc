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
//
// Each list is one text: the file names one after the other, each ended by a
// null, and an empty name (the text's own null) at the end. Narrow text and
// no table of pointers: measured on the i686 stub, 480 bytes of constants
// and 30 base relocations fewer than arrays of wide strings, for 20 bytes
// more code.

// Before the first window, the anchor window.
constexpr char kFirstWindowDllList[] =
    // Visual styles: user32 and the common controls 6 (bound by the
    // manifest) load it with the first window, the anchor window included,
    // and draw the message box with it. Not a KnownDLL on XP.
    "uxtheme.dll\0"
    // Vista and 7: the visual styles ask the desktop window manager about
    // the window frame through it. XP has none.
    "dwmapi.dll\0"
    // Alpha blending for the themed box's parts, loaded while the box is drawn.
    "msimg32.dll\0"
    // The accessibility support that the common controls and the box load.
    "oleacc.dll\0"
    // Vista and 7: the cryptographic base and the cryptographic service
    // providers under CoCreateGuid, which two paths reach before any other
    // group is due: the folder's name where its first name is taken (after
    // the shell's first folder call) and the ping's id (after WinHTTP). Here,
    // so that both paths have them.
    "cryptbase.dll\0"
    "cryptsp.dll\0";

// Before the first shell call: the rest of the list that other installers'
// stubs preload for the same reason, each on one of the stub's paths on XP,
// Vista or 7.
constexpr char kShellDllList[] =
    // The version resources that the shell and the compatibility check read
    // of a program they start,
    "version.dll\0"
    // the compatibility database, consulted when the inner setup starts,
    "apphelp.dll\0"
    // Vista and 7: the shell's property system, for a start and a delete,
    "propsys.dll\0"
    // the COM+ catalog, which COM consults when the shell creates its
    // objects for a start or a delete,
    "clbcatq.dll\0"
    // the user's profile, for the shell's folders (the Firefox proxy
    // detector's too) and the environment of a started program (Windows 7
    // moved part of it into profapi),
    "userenv.dll\0"
    "profapi.dll\0"
    // the set-up and device calls that the shell delay-loads,
    "setupapi.dll\0"
    // and the access-control provider behind the security calls on files.
    "ntmarta.dll\0"
    // The shell's delete and folder calls: the shortcut link information,
    // the sharing of a folder (asked before a folder goes), the server
    // client behind it, and the offline-files cache.
    "linkinfo.dll\0"
    "ntshrui.dll\0"
    "srvcli.dll\0"
    "cscapi.dll\0";

// Before WinHTTP is first loaded, which only the failure ping does: WinHTTP
// loads each of these by name once a request runs (its own dependencies,
// which the full-path load of WinHTTP cannot redirect because they are loaded
// later).
constexpr char kNetworkDllList[] =
    // The IP helper for the interfaces and the automatic proxy discovery,
    "iphlpapi.dll\0"
    // the DNS client for the name of the report server and of the WPAD host,
    "dnsapi.dll\0"
    // the DHCP client, asked for a proxy auto-configuration URL,
    "dhcpcsvc.dll\0"
    // the certificate store of its TLS and proxy code,
    "crypt32.dll\0"
    // on 7, the security support provider client for a proxy that answers
    // 407 and asks for the user's logon,
    "sspicli.dll\0"
    // and the security providers that the security support loads by the bare
    // names of the SecurityProviders registry value the first time such a
    // proxy asks for the logon (seen under Wine with the value set: each is
    // taken from the program's folder). XP's value names four: the TLS
    // provider, the digest provider, and the two of the MSN logon (DPA and
    // MSN's own).
    "schannel.dll\0"
    "digest.dll\0"
    "msapsspc.dll\0"
    "msnsspc.dll\0"
    // Vista's and 7's value names one, the credential delegation provider.
    "credssp.dll\0";

// Every name, with its null, fits in this many units (held below), so that
// the preload widens it into a buffer of its own on the stack.
constexpr size_t kDllNameUnits = 16;

constexpr bool EveryNameFits(const char* list) {
  for (; *list; ++list) {
    size_t length = 0;
    for (; *list; ++list) ++length;
    if (length >= kDllNameUnits) return false;
  }
  return true;
}
static_assert(EveryNameFits(kFirstWindowDllList) && EveryNameFits(kShellDllList) &&
                  EveryNameFits(kNetworkDllList),
              "a DLL name longer than kDllNameUnits allows");

const char* const kDllLists[kDllGroupCount] = {
    kFirstWindowDllList,
    kShellDllList,
    kNetworkDllList,
};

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
  for (const char* name = kDllLists[group]; *name; ++name) {
    wchar_t wide[kDllNameUnits];
    size_t i = 0;
    for (; *name; ++name) wide[i++] = static_cast<unsigned char>(*name);
    wide[i] = L'\0';
    LoadSystemLibrary(wide);
  }
}

const char* PreloadedSystemDlls(DllGroup group) { return kDllLists[group]; }

void HardenDllSearch(Kernel32Lookup lookup) {
  KeepCurrentDirectoryOutOfDllSearch(lookup);
  using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
  const auto set_default =
      reinterpret_cast<SetDefaultDllDirectoriesFn>(lookup("SetDefaultDllDirectories"));
  if (set_default) set_default(LOAD_LIBRARY_SEARCH_SYSTEM32);
  PreloadSystemDlls(kFirstWindowDlls);
}
