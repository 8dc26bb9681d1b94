#include "setup/dll_search.h"

#include <windows.h>

#include "base/system_library.h"

void HardenDllSearch() {
  using SetDllDirectoryFn = BOOL(WINAPI*)(const wchar_t*);
  using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
  const auto set_dll_directory = GetKernel32EntryAs<SetDllDirectoryFn>("SetDllDirectoryW");
  if (set_dll_directory) set_dll_directory(L"");
  const auto set_default =
      GetKernel32EntryAs<SetDefaultDllDirectoriesFn>("SetDefaultDllDirectories");
  if (set_default) set_default(LOAD_LIBRARY_SEARCH_SYSTEM32);
}
