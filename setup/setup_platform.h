// Everything the install flow asks of the system, behind one interface, so that
// every way a run can end (a declined elevation prompt, time-outs, exit codes)
// can be driven by a test. The product uses WindowsSetupPlatform.
#ifndef ZORVAN_SETUP_SETUP_PLATFORM_H_
#define ZORVAN_SETUP_SETUP_PLATFORM_H_

#include <windows.h>

#include <string>

class SetupPlatform {
 public:
  virtual ~SetupPlatform() = default;

  // The zero-size foreground anchor window, or null.
  virtual HWND CreateAnchorWindow() = 0;
  virtual void DestroyAnchorWindow(HWND window) = 0;

  // The Windows version's major and minor number; false (last error set) when
  // the query fails.
  virtual bool GetWindowsVersion(DWORD* major, DWORD* minor) = 0;

  // The localized boxes. ShowUnsupportedWindowsBox returns false when its
  // texts could not be loaded and nothing was shown.
  virtual void ShowErrorBox(DWORD code) = 0;
  virtual bool ShowUnsupportedWindowsBox() = 0;

  // GetModuleFileName of the own module and GetTempPath: the length written,
  // 0 on failure (last error set). A result >= size means it did not fit.
  virtual DWORD GetOwnPath(wchar_t* buffer, DWORD size) = 0;
  virtual DWORD GetTempFolder(wchar_t* buffer, DWORD size) = 0;

  virtual DWORD GetTickCount() = 0;
  // 32 bits that nobody can foresee; false when the system has none to give.
  virtual bool RandomValue(DWORD* value) = 0;

  // Creates the scratch folder, only the process's user (not when it runs
  // elevated), SYSTEM and the administrators allowed in, together with any
  // missing parents: 0 when it
  // was created, else the Win32 error (also when it existed already, and
  // ERROR_BAD_PATHNAME for a path that is not absolute), with the last error
  // set.
  virtual int CreateFolder(const wchar_t* path) = 0;

  virtual HRESULT ExtractPayload(const wchar_t* scratch_folder, const wchar_t* own_path) = 0;
  virtual HRESULT ReadOwnTag(const wchar_t* own_path, std::wstring* tag) = 0;
  // The text as a started program sees it when it reads its command line in
  // the system's ANSI code page (see AnsiView in base/ansi_text.h).
  virtual std::wstring AnsiView(const std::wstring& text) = 0;
  virtual DWORD LaunchAndWait(const wchar_t* file, const wchar_t* parameters,
                              const wchar_t* directory, DWORD timeout_ms, LONG* exit_code) = 0;
  virtual bool DeleteScratchFolder(const wchar_t* folder) = 0;
  virtual void SendFailurePing(const std::wstring& ping_command_line, DWORD code) = 0;
};

#endif  // ZORVAN_SETUP_SETUP_PLATFORM_H_
