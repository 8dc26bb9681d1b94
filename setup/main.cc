// The stub's entry point. It hardens where DLLs may be loaded from, then runs
// the install flow on the real system; the process exit code is the flow's
// result. Everything else lives behind RunInstallFlow.
#include <windows.h>

#include "base/system_library.h"
#include "setup/dll_search.h"
#include "setup/install_flow.h"
#include "setup/windows_setup_platform.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR command_line, int) {
  HardenDllSearch(&GetKernel32Entry);
  WindowsSetupPlatform platform;
  return static_cast<int>(RunInstallFlow(platform, command_line));
}
