#include "setup/launch.h"

#include <shellapi.h>

#include "base/scoped_handle.h"

namespace {

// Plain functions of this module rather than the imports themselves, so that
// kSystemLaunchCalls is a constant and no code runs for it before the entry
// point.
BOOL WINAPI SystemShellExecute(SHELLEXECUTEINFOW* info) { return ::ShellExecuteExW(info); }
BOOL WINAPI SystemGetExitCode(HANDLE process, DWORD* code) {
  return ::GetExitCodeProcess(process, code);
}

// The last error of a failed call, as the flow reads it. A call that failed
// without a last error must not read as success.
DWORD FailureCode() {
  const DWORD error = ::GetLastError();
  return error != ERROR_SUCCESS ? error : static_cast<DWORD>(E_FAIL);
}

}  // namespace

const LaunchCalls kSystemLaunchCalls = {&SystemShellExecute, &SystemGetExitCode};

DWORD LaunchAndWait(const wchar_t* file, const wchar_t* parameters, const wchar_t* directory,
                    DWORD timeout_ms, LONG* exit_code, const LaunchCalls& calls) {
  SHELLEXECUTEINFOW info = {};
  info.cbSize = sizeof(info);
  info.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOCLOSEPROCESS;
  info.hwnd = nullptr;
  info.lpVerb = L"open";
  info.lpFile = file;
  info.lpParameters = parameters;
  info.lpDirectory = directory;
  info.nShow = SW_SHOWNORMAL;
  ::SetLastError(ERROR_SUCCESS);
  if (!calls.shell_execute(&info)) return FailureCode();

  // The shell may start the program without handing back a process handle
  // (for example through DDE); there is then nothing to wait for.
  ScopedHandle process(info.hProcess);
  if (!process) return ERROR_TIMEOUT;
  if (::WaitForSingleObjectEx(process.Get(), timeout_ms, FALSE) != WAIT_OBJECT_0) {
    return ERROR_TIMEOUT;
  }
  if (!exit_code) return ERROR_SUCCESS;
  DWORD code = 0;
  ::SetLastError(ERROR_SUCCESS);
  if (!calls.get_exit_code(process.Get(), &code)) {
    // The program ran and ended: a failed read must not pass for a declined
    // elevation prompt or a time-out either, which the flow acts on.
    const DWORD error = FailureCode();
    return error == ERROR_CANCELLED || error == ERROR_TIMEOUT ? static_cast<DWORD>(E_FAIL)
                                                               : error;
  }
  *exit_code = static_cast<LONG>(code);
  return ERROR_SUCCESS;
}
