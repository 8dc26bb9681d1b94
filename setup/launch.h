// Starting a payload program through the shell and waiting for it.
#ifndef ZORVAN_SETUP_LAUNCH_H_
#define ZORVAN_SETUP_LAUNCH_H_

#include <windows.h>
#include <shellapi.h>

// The two calls of LaunchAndWait whose failures a test must be able to force,
// in particular failures that leave no last error.
struct LaunchCalls {
  BOOL(WINAPI* shell_execute)(SHELLEXECUTEINFOW* info);
  BOOL(WINAPI* get_exit_code)(HANDLE process, DWORD* exit_code);
};

// ShellExecuteExW and GetExitCodeProcess.
extern const LaunchCalls kSystemLaunchCalls;

// Starts file with the verb "open", the parameters and the working directory,
// waits up to timeout_ms (INFINITE waits without limit) and, when exit_code is
// given, reads the exit code. Returns 0 or a failure code: the shell's Win32
// error when the start fails (ERROR_CANCELLED, 1223, for a declined elevation
// prompt), ERROR_TIMEOUT (1460) when the wait ends any other way than with the
// process's end (the process keeps running), the Win32 error of a failed
// exit-code read. A failure without a usable error number gives E_FAIL
// (0x80004005), never 0, so that it cannot read as a finished run.
DWORD LaunchAndWait(const wchar_t* file, const wchar_t* parameters, const wchar_t* directory,
                    DWORD timeout_ms, LONG* exit_code,
                    const LaunchCalls& calls = kSystemLaunchCalls);

#endif  // ZORVAN_SETUP_LAUNCH_H_
