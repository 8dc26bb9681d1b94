// The install flow's operations on the real system.
#ifndef ZORVAN_SETUP_WINDOWS_SETUP_PLATFORM_H_
#define ZORVAN_SETUP_WINDOWS_SETUP_PLATFORM_H_

#include "setup/setup_platform.h"

// Forwards the install flow's calls to Windows APIs and free functions, mostly of the same name,
// and holds no state of its own. Creating the folder and sending the ping first preload system
// DLLs, since both may reach the shell.
class WindowsSetupPlatform : public SetupPlatform {
 public:
  HWND CreateAnchorWindow() override;
  void DestroyAnchorWindow(HWND window) override;
  bool GetWindowsVersion(DWORD* major, DWORD* minor) override;
  void ShowErrorBox(DWORD code) override;
  bool ShowUnsupportedWindowsBox() override;
  DWORD GetOwnPath(wchar_t* buffer, DWORD size) override;
  DWORD GetTempFolder(wchar_t* buffer, DWORD size) override;
  DWORD GetTickCount() override;
  bool RandomValue(DWORD* value) override;
  // When the process's user cannot be read, the result is the last error, or E_FAIL if that is
  // zero, so the failure cannot pass for success.
  int CreateFolder(const wchar_t* path) override;
  HRESULT ExtractPayload(const wchar_t* scratch_folder, const wchar_t* own_path) override;
  HRESULT ReadOwnTag(const wchar_t* own_path, std::wstring* tag) override;
  std::wstring AnsiView(const std::wstring& text) override;
  DWORD LaunchAndWait(const wchar_t* file, const wchar_t* parameters, const wchar_t* directory,
                      DWORD timeout_ms, LONG* exit_code) override;
  bool DeleteScratchFolder(const wchar_t* folder) override;
  void SendFailurePing(const std::wstring& ping_command_line, DWORD code) override;
};

#endif  // ZORVAN_SETUP_WINDOWS_SETUP_PLATFORM_H_
