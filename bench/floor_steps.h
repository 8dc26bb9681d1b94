// What both benchmark floors do before and after writing the payload: make the
// scratch folder zup<tick count> in the temporary directory, and start the
// inner setup through the shell with "-install" and wait for it.
#ifndef ZORVAN_BENCH_FLOOR_STEPS_H_
#define ZORVAN_BENCH_FLOOR_STEPS_H_

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cwchar>

#include "zorvan/product.h"

// Makes the scratch folder (with CreateDirectoryW, or with the shell's
// SHCreateDirectoryExW when `shell` is set), writes its path to `path`
// (MAX_PATH units) and to `folder`, and returns the end of `path` behind a
// backslash, where the floors write the names below it; null when the folder
// was not made.
inline wchar_t* MakeFloorScratchFolder(wchar_t* path, wchar_t* folder, bool shell = false) {
  const DWORD temp = ::GetTempPathW(MAX_PATH, path);
  if (temp == 0 || temp > MAX_PATH - 20) return nullptr;
  wchar_t* end = path + temp;
  *end++ = L'z';
  *end++ = L'u';
  *end++ = L'p';
  const DWORD tick = ::GetTickCount();
  int shift = 28;
  while (shift > 0 && ((tick >> shift) & 0xF) == 0) shift -= 4;
  for (; shift >= 0; shift -= 4) *end++ = L"0123456789abcdef"[(tick >> shift) & 0xF];
  *end = L'\0';
  if (shell ? ::SHCreateDirectoryExW(nullptr, path, nullptr) != ERROR_SUCCESS
            : !::CreateDirectoryW(path, nullptr)) {
    return nullptr;
  }
  wcscpy(folder, path);
  *end++ = L'\\';
  return end;
}

// Starts the inner setup below the scratch folder (`end` as returned above),
// waits for it and returns its exit code, or 4 when it did not start.
inline int StartFloorInnerSetup(wchar_t* path, wchar_t* end, const wchar_t* folder) {
  wcscpy(end, ZORVAN_VERSION_TEXT L"\\" ZORVAN_SETUP_PROGRAM);
  SHELLEXECUTEINFOW info = {};
  info.cbSize = sizeof(info);
  info.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOCLOSEPROCESS;
  info.lpVerb = L"open";
  info.lpFile = path;
  info.lpParameters = L"-install";
  info.lpDirectory = folder;
  info.nShow = SW_SHOWNORMAL;
  if (!::ShellExecuteExW(&info) || !info.hProcess) return 4;
  ::WaitForSingleObjectEx(info.hProcess, INFINITE, FALSE);
  DWORD code = 0;
  ::GetExitCodeProcess(info.hProcess, &code);
  ::CloseHandle(info.hProcess);
  return static_cast<int>(code);
}

#endif  // ZORVAN_BENCH_FLOOR_STEPS_H_
