// Starting a payload program through the shell and waiting for it, and
// removing the scratch folder.
#ifndef ZORVAN_SETUP_LAUNCH_H_
#define ZORVAN_SETUP_LAUNCH_H_

#include <windows.h>

// Starts file with the verb "open", the parameters and the working directory,
// waits up to timeout_ms (INFINITE waits without limit) and, when exit_code is
// given, reads the exit code. Returns 0 or a Win32 error number: the shell's
// error when the start fails, ERROR_TIMEOUT (1460) when the wait ends any other
// way than with the process's end (the process keeps running).
DWORD LaunchAndWait(const wchar_t* file, const wchar_t* parameters, const wchar_t* directory,
                    DWORD timeout_ms, LONG* exit_code);

// Deletes the folder and everything in it, without confirmation, error UI or
// recycle bin. Refuses an empty path, one of 260 or more characters, and one
// that ends with a backslash. Returns whether the shell reported success.
bool DeleteScratchFolder(const wchar_t* folder);

#endif  // ZORVAN_SETUP_LAUNCH_H_
