#include "setup/dll_search.h"

#include <windows.h>

#include "base/system_library.h"

namespace {

// The system DLLs that other system DLLs load by bare name after the stub's
// entry point, on its three paths (a successful run, a failed run with its
// box, the failure ping), and that are no KnownDLLs on XP, Vista or 7 without
// the loader update. Found with WINEDEBUG=+loaddll on the test stub that
// searches as XP does, with each name planted beside it, and from the public
// advisories about DLL preloading in installers. The end-to-end suite plants
// every entry beside that stub (tests/e2e/run_e2e.py reads this list).
const wchar_t* const kPreloadedDlls[] = {
    // Visual styles: user32 and the common controls 6 (bound by the
    // manifest) load it with the first window, the zero-size anchor window
    // included, and draw the message box with it. Not a KnownDLL on XP; the
    // DLL that the advisories against installer stubs name first.
    L"uxtheme.dll",
    // Vista and 7: the visual styles ask the desktop window manager about
    // the window frame through it; not a KnownDLL there. Named in the same
    // advisories. XP has none.
    L"dwmapi.dll",
    // Alpha blending for the themed box's parts: the visual styles load it
    // by name while the box is drawn.
    L"msimg32.dll",
    // The failure ping: WinHTTP loads each of these by name once a request
    // runs (its own dependencies, which the full-path load of WinHTTP cannot
    // redirect because they are loaded later): the IP helper for the
    // interfaces and the automatic proxy discovery,
    L"iphlpapi.dll",
    // the DNS client for the name of the report server and of the WPAD host,
    L"dnsapi.dll",
    // the DHCP client, asked for a proxy auto-configuration URL,
    L"dhcpcsvc.dll",
    // and the certificate store of its TLS and proxy code.
    L"crypt32.dll",
};

}  // namespace

void KeepCurrentDirectoryOutOfDllSearch() {
  using SetDllDirectoryFn = BOOL(WINAPI*)(const wchar_t*);
  const auto set_dll_directory = GetKernel32EntryAs<SetDllDirectoryFn>("SetDllDirectoryW");
  if (set_dll_directory) set_dll_directory(L"");
}

void SearchOnlySystemDirectoryForDlls() {
  using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
  const auto set_default =
      GetKernel32EntryAs<SetDefaultDllDirectoriesFn>("SetDefaultDllDirectories");
  if (set_default) set_default(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

void PreloadSystemDlls() {
  for (const wchar_t* dll : kPreloadedDlls) LoadSystemLibrary(dll);
}

void HardenDllSearch() {
  KeepCurrentDirectoryOutOfDllSearch();
  SearchOnlySystemDirectoryForDlls();
  PreloadSystemDlls();
}
