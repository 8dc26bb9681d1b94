// Loads a DLL that the program does not import statically, always by its full
// path in the system directory, so that a DLL of the same name planted beside
// the program (a Downloads folder) or in the current directory is never used.
#ifndef ZORVAN_BASE_SYSTEM_LIBRARY_H_
#define ZORVAN_BASE_SYSTEM_LIBRARY_H_

#include <windows.h>

// LoadLibraryEx of <system directory>\<file_name>, with the DLL's own folder
// searched first for its dependencies. Null on failure (last error set).
HMODULE LoadSystemLibrary(const wchar_t* file_name);

// An entry point of `module` cast to the function type F; null when the
// module or the entry point is missing.
template <typename F>
F GetProcAddressAs(HMODULE module, const char* name) {
  if (module == nullptr) return nullptr;
  return reinterpret_cast<F>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
}

// An entry point of the already loaded kernel32.dll (GetModuleHandle, never a
// load) cast to the function type F, for the calls that not every supported
// Windows has; null when it is missing.
void* GetKernel32Entry(const char* name);
template <typename F>
F GetKernel32EntryAs(const char* name) {
  return reinterpret_cast<F>(GetKernel32Entry(name));
}

#endif  // ZORVAN_BASE_SYSTEM_LIBRARY_H_
