#include "setup/launch.h"

#include <shellapi.h>

#include "base/scoped_handle.h"

DWORD LaunchAndWait(const wchar_t* file, const wchar_t* parameters, const wchar_t* directory,
                    DWORD timeout_ms, LONG* exit_code) {
  SHELLEXECUTEINFOW info = {};
  info.cbSize = sizeof(info);
  info.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOCLOSEPROCESS;
  info.hwnd = nullptr;
  info.lpVerb = L"open";
  info.lpFile = file;
  info.lpParameters = parameters;
  info.lpDirectory = directory;
  info.nShow = SW_SHOWNORMAL;
  if (!::ShellExecuteExW(&info)) return ::GetLastError();

  // The shell may start the program without handing back a process handle
  // (for example through DDE); there is then nothing to wait for.
  ScopedHandle process(info.hProcess);
  if (!process) return ERROR_TIMEOUT;
  if (::WaitForSingleObjectEx(process.Get(), timeout_ms, FALSE) != WAIT_OBJECT_0) {
    return ERROR_TIMEOUT;
  }
  if (!exit_code) return ERROR_SUCCESS;
  DWORD code = 0;
  if (!::GetExitCodeProcess(process.Get(), &code)) return ::GetLastError();
  *exit_code = static_cast<LONG>(code);
  return ERROR_SUCCESS;
}

bool DeleteScratchFolder(const wchar_t* folder) {
  if (!folder || !*folder) return false;
  const size_t length = wcslen(folder);
  if (length >= MAX_PATH || folder[length - 1] == L'\\') return false;

  // The shell takes a list of paths ending with an empty one.
  wchar_t from[MAX_PATH + 1] = {};
  wcscpy(from, folder);
  from[length + 1] = L'\0';

  SHFILEOPSTRUCTW op = {};
  op.wFunc = FO_DELETE;
  op.pFrom = from;
  op.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI;
  return ::SHFileOperationW(&op) == 0 && !op.fAnyOperationsAborted;
}
