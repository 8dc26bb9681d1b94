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

// Removes, one entry at a time, what is left in the folder named by path
// (length units, room for MAX_PATH), then the folder itself; whatever cannot
// be removed stays. A link to a folder elsewhere (a reparse point) is removed
// as the link alone, never followed. path is given back as it came.
void RemoveTree(wchar_t* path, size_t length) {
  if (length + 2 < MAX_PATH) {
    wcscpy(path + length, L"\\*");
    WIN32_FIND_DATAW found;
    const HANDLE search = ::FindFirstFileW(path, &found);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        const wchar_t* name = found.cFileName;
        if (name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'))) {
          continue;
        }
        const size_t name_length = wcslen(name);
        if (length + 1 + name_length >= MAX_PATH) continue;
        path[length] = L'\\';
        wcscpy(path + length + 1, name);
        const DWORD attributes = found.dwFileAttributes;
        if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
          ::DeleteFileW(path);
        } else if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
          ::RemoveDirectoryW(path);
        } else {
          RemoveTree(path, length + 1 + name_length);
        }
      } while (::FindNextFileW(search, &found));
      ::FindClose(search);
    }
  }
  path[length] = L'\0';
  ::RemoveDirectoryW(path);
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

bool DeleteScratchFolder(const wchar_t* folder) {
  if (!folder || !*folder) return false;
  const size_t length = wcslen(folder);
  if (length >= MAX_PATH || folder[length - 1] == L'\\') return false;

  // The shell takes a list of paths ending with an empty one.
  wchar_t from[MAX_PATH + 1] = {};
  wcscpy(from, folder);
  from[length + 1] = L'\0';

  // No FOF_ALLOWUNDO: the payload, the updater included, must not end up in
  // the user's recycle bin.
  SHFILEOPSTRUCTW op = {};
  op.wFunc = FO_DELETE;
  op.pFrom = from;
  op.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI;
  if (::SHFileOperationW(&op) == 0 && !op.fAnyOperationsAborted) return true;
  // The shell stops at the first entry it cannot delete, such as a file that
  // another program (a virus scanner) holds open without delete sharing, and
  // leaves every entry after it. Remove the rest one by one, so that only
  // what is held stays behind.
  RemoveTree(from, length);
  return ::GetFileAttributesW(folder) == INVALID_FILE_ATTRIBUTES;
}
