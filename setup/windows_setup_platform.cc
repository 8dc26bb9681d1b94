#include "setup/windows_setup_platform.h"

#include <objbase.h>
#include <shlobj.h>

#include "base/ansi_text.h"
#include "report/send_failure_ping.h"
#include "setup/dll_search.h"
#include "setup/embedded_archive.h"
#include "setup/error_box.h"
#include "setup/launch.h"
#include "setup/scratch_folder.h"
#include "setup/tag_reader.h"

HWND WindowsSetupPlatform::CreateAnchorWindow() { return ::CreateAnchorWindow(); }

void WindowsSetupPlatform::DestroyAnchorWindow(HWND window) { ::DestroyWindow(window); }

bool WindowsSetupPlatform::GetWindowsVersion(DWORD* major, DWORD* minor) {
  OSVERSIONINFOW info = {};
  info.dwOSVersionInfoSize = sizeof(info);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  if (!::GetVersionExW(&info)) return false;
#pragma GCC diagnostic pop
  *major = info.dwMajorVersion;
  *minor = info.dwMinorVersion;
  return true;
}

void WindowsSetupPlatform::ShowErrorBox(DWORD code) { ::ShowErrorBox(code); }

bool WindowsSetupPlatform::ShowUnsupportedWindowsBox() { return ::ShowUnsupportedWindowsBox(); }

DWORD WindowsSetupPlatform::GetOwnPath(wchar_t* buffer, DWORD size) {
  return ::GetModuleFileNameW(nullptr, buffer, size);
}

DWORD WindowsSetupPlatform::GetTempFolder(wchar_t* buffer, DWORD size) {
  // GetTempPathW takes the folder from TMP, else TEMP, else USERPROFILE, and
  // makes a relative one full against the current directory: for a service,
  // whose environment may hold one, the system folder. Such a folder is
  // refused, as a path that cannot be made, before anything is created.
  // The three names in one text, each ended by a null: no table of pointers.
  for (const wchar_t* name = L"TMP\0TEMP\0USERPROFILE\0"; *name; name += wcslen(name) + 1) {
    const DWORD length = ::GetEnvironmentVariableW(name, buffer, size);
    if (length == 0) continue;
    if (length < size && !IsAbsolutePath(buffer)) {
      ::SetLastError(ERROR_BAD_PATHNAME);
      return 0;
    }
    break;
  }
  return ::GetTempPathW(size, buffer);
}

DWORD WindowsSetupPlatform::GetTickCount() {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  return ::GetTickCount();
#pragma GCC diagnostic pop
}

bool WindowsSetupPlatform::RandomValue(DWORD* value) {
  // Version 4 GUIDs, random from the system's cryptographic generator since
  // Windows 2000.
  GUID guid;
  if (FAILED(::CoCreateGuid(&guid))) return false;
  *value = guid.Data1;
  return true;
}

int WindowsSetupPlatform::CreateFolder(const wchar_t* path) {
  // The run's first shell call (SHCreateDirectoryEx) follows; every later
  // one (the extraction's folders, the start, the delete) comes after it.
  PreloadSystemDlls(kShellDlls);
  ProcessUser user;
  if (!ReadProcessUser(&user)) {
    const DWORD error = ::GetLastError();
    return static_cast<int>(error != ERROR_SUCCESS ? error : static_cast<DWORD>(E_FAIL));
  }
  return static_cast<int>(CreatePrivateFolder(path, user.Sid(), user.elevated));
}

HRESULT WindowsSetupPlatform::ExtractPayload(const wchar_t* scratch_folder,
                                             const wchar_t* own_path) {
  return ::ExtractPayload(scratch_folder, own_path);
}

HRESULT WindowsSetupPlatform::ReadOwnTag(const wchar_t* own_path, std::wstring* tag) {
  return ::ReadOwnTag(own_path, tag);
}

std::wstring WindowsSetupPlatform::AnsiView(const std::wstring& text) {
  return ::AnsiView(CP_ACP, text);
}

DWORD WindowsSetupPlatform::LaunchAndWait(const wchar_t* file, const wchar_t* parameters,
                                          const wchar_t* directory, DWORD timeout_ms,
                                          LONG* exit_code) {
  return ::LaunchAndWait(file, parameters, directory, timeout_ms, exit_code);
}

bool WindowsSetupPlatform::DeleteScratchFolder(const wchar_t* folder) {
  return ::DeleteScratchFolder(folder);
}

// The ping's result is not looked at: the run's code stays the exit code.
// The ping loads WinHTTP, and on its way may ask the shell for the Firefox
// profile's folder (a run that failed before its folder had no shell call).
void WindowsSetupPlatform::SendFailurePing(const std::wstring& ping_command_line, DWORD code) {
  PreloadSystemDlls(kShellDlls);
  PreloadSystemDlls(kNetworkDlls);
  ::SendFailurePing(ping_command_line.c_str(), code);
}
