#include "base/system_library.h"

#include <wchar.h>

void* GetKernel32Entry(const char* name) {
  const HMODULE kernel32 = ::GetModuleHandleW(L"kernel32.dll");
  return kernel32 != nullptr ? reinterpret_cast<void*>(::GetProcAddress(kernel32, name)) : nullptr;
}

HMODULE LoadSystemLibrary(const wchar_t* file_name) {
  wchar_t path[MAX_PATH];
  const UINT length = ::GetSystemDirectoryW(path, MAX_PATH);
  if (length == 0) return nullptr;
  const size_t name_length = wcslen(file_name);
  if (length + 1 + name_length >= MAX_PATH) {
    ::SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return nullptr;
  }
  path[length] = L'\\';
  wmemcpy(path + length + 1, file_name, name_length + 1);
  // LOAD_WITH_ALTERED_SEARCH_PATH: the DLL's dependencies are looked for in
  // the system directory first too, not beside the program. (The newer
  // LOAD_LIBRARY_SEARCH_SYSTEM32 flag is missing on unpatched XP and Vista.)
  return ::LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}
