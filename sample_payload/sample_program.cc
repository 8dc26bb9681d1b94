// A stand-in for the inner setup or the updater in the sample payload. It
// appends what it received (its role, raw command line and working directory)
// to a report file and exits 0, so the demo can show how the stub started it.
// The report file is named by ZORVAN_DEMO_LOG, else zorvan-sample.log in the
// temporary directory.
#include <windows.h>

#include <string>

#ifndef SAMPLE_ROLE
#error SAMPLE_ROLE must name the role of the program
#endif

namespace {

void AppendUtf8(HANDLE file, const std::wstring& text) {
  const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()),
                                          nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(bytes), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), &utf8[0], bytes,
                        nullptr, nullptr);
  DWORD written = 0;
  ::WriteFile(file, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
  wchar_t log_path[MAX_PATH] = {};
  DWORD n = ::GetEnvironmentVariableW(L"ZORVAN_DEMO_LOG", log_path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) {
    wchar_t temp[MAX_PATH] = {};
    n = ::GetTempPathW(MAX_PATH, temp);
    if (n == 0 || n >= MAX_PATH) return 1;
    wcscpy(log_path, temp);
    wcsncat(log_path, L"zorvan-sample.log", MAX_PATH - wcslen(log_path) - 1);
  }
  wchar_t cwd[MAX_PATH] = {};
  ::GetCurrentDirectoryW(MAX_PATH, cwd);
  wchar_t self[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, self, MAX_PATH);

  HANDLE file = ::CreateFileW(log_path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  std::wstring text = std::wstring(L"[") + SAMPLE_ROLE + L"]\r\n";
  text += std::wstring(L"  program:      ") + self + L"\r\n";
  text += std::wstring(L"  command line: ") + ::GetCommandLineW() + L"\r\n";
  text += std::wstring(L"  working dir:  ") + cwd + L"\r\n";
  AppendUtf8(file, text);
  ::CloseHandle(file);
  return 0;
}
