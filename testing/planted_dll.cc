// Test library, built twice: as "winhttp.dll" and as "winhttp5.dll". Tests
// put these beside a program (a test program, or the stub in the end-to-end
// suite) to stand for DLLs planted in a Downloads folder. Whenever one is
// loaded, its entry point appends the loading program's path to the marker
// file "<dll name>.loaded" (winhttp.dll.loaded, winhttp5.dll.loaded) in the
// folder named by the environment variable ZORVAN_PLANTED_MARKER_DIR, or
// beside the DLL itself when that is not set. No marker file: never loaded.
//
// It exports none of WinHTTP's entry points; like a real planted DLL it does
// its work in DllMain, before the loader returns to the program.
#include <windows.h>

namespace {

const DWORD kPathChars = MAX_PATH + 32;

// Appends `text` (a NUL-terminated wide string) and a line end to `path`.
void AppendLine(const wchar_t* path, const wchar_t* text) {
  HANDLE file = ::CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  char line[kPathChars * 3 + 2];
  int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, line, sizeof(line) - 2,
                                   nullptr, nullptr);
  if (size > 0) {
    --size;  // drop the NUL
    line[size++] = '\r';
    line[size++] = '\n';
    DWORD written = 0;
    ::WriteFile(file, line, static_cast<DWORD>(size), &written, nullptr);
  }
  ::CloseHandle(file);
}

void WriteMarker(HMODULE self) {
  wchar_t dll_path[kPathChars] = {};
  const DWORD dll_length = ::GetModuleFileNameW(self, dll_path, MAX_PATH);
  if (dll_length == 0 || dll_length >= MAX_PATH) return;
  const wchar_t* dll_name = dll_path;
  for (const wchar_t* p = dll_path; *p; ++p) {
    if (*p == L'\\' || *p == L'/') dll_name = p + 1;
  }

  wchar_t marker[kPathChars] = {};
  const DWORD dir_length =
      ::GetEnvironmentVariableW(L"ZORVAN_PLANTED_MARKER_DIR", marker, MAX_PATH);
  if (dir_length == 0 || dir_length >= MAX_PATH) {
    // Beside the DLL itself.
    lstrcpynW(marker, dll_path, static_cast<int>(dll_name - dll_path) + 1);
  } else if (marker[dir_length - 1] != L'\\') {
    lstrcatW(marker, L"\\");
  }
  if (lstrlenW(marker) + lstrlenW(dll_name) + 8 >= static_cast<int>(kPathChars)) return;
  lstrcatW(marker, dll_name);
  lstrcatW(marker, L".loaded");

  wchar_t program[kPathChars] = {};
  ::GetModuleFileNameW(nullptr, program, MAX_PATH);
  AppendLine(marker, program);
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) WriteMarker(instance);
  return TRUE;
}
