#include "setup/dll_search.h"

#include <windows.h>

namespace {

FARPROC Kernel32Entry(const char* name) {
  const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
  return kernel ? ::GetProcAddress(kernel, name) : nullptr;
}

}  // namespace

void HardenDllSearch() {
  using SetDllDirectoryFn = BOOL(WINAPI*)(const wchar_t*);
  using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
  const auto set_dll_directory = reinterpret_cast<SetDllDirectoryFn>(
      reinterpret_cast<void*>(Kernel32Entry("SetDllDirectoryW")));
  if (set_dll_directory) set_dll_directory(L"");
  const auto set_default = reinterpret_cast<SetDefaultDllDirectoriesFn>(
      reinterpret_cast<void*>(Kernel32Entry("SetDefaultDllDirectories")));
  if (set_default) set_default(LOAD_LIBRARY_SEARCH_SYSTEM32);
}
