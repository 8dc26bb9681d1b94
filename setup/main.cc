// The stub's entry point. It hardens where DLLs may be loaded from, then runs
// the install flow on the real system; the process exit code is the flow's
// result. Everything else lives behind RunInstallFlow.
#include <windows.h>

#include "setup/install_flow.h"
#include "setup/windows_setup_platform.h"

namespace {

// The stub runs from a download folder, where a planted DLL could be picked up
// by a bare-name load. Keep the current directory out of the search and, where
// the system offers it (Windows 7 with the loader update, later versions),
// search only the system directory for DLLs loaded at run time.
void HardenDllSearch() {
  ::SetDllDirectoryW(L"");
  HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
  if (!kernel) return;
  using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
  auto set_default = reinterpret_cast<SetDefaultDllDirectoriesFn>(
      reinterpret_cast<void*>(::GetProcAddress(kernel, "SetDefaultDllDirectories")));
  if (set_default) set_default(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR command_line, int) {
  HardenDllSearch();
  WindowsSetupPlatform platform;
  return static_cast<int>(RunInstallFlow(platform, command_line));
}
