// The whole install sequence of one run: switches, version check, scratch
// folder, extraction, the inner setup and the updater, and the failure report.
#ifndef ZORVAN_SETUP_INSTALL_FLOW_H_
#define ZORVAN_SETUP_INSTALL_FLOW_H_

#include <windows.h>

#include <string>
#include <vector>

#include "setup/setup_platform.h"

// Codes of the stub's own.
constexpr DWORD kUnsupportedWindowsCode = 0x80420062;
constexpr DWORD kElevationDeclinedCode = 0x8042001C;

// Time-outs of the program runs, in milliseconds.
constexpr DWORD kSetupTimeoutMs = 2400000;          // 40 minutes
constexpr DWORD kSetupTimeoutAuMs = 1200000;        // 20 minutes with -au
constexpr DWORD kFollowUpTimeoutMs = 60000;         // one minute
constexpr DWORD kFollowUpTimeoutHiddenMs = 3600000; // one hour with -hidden

// Names the run tries for its scratch folder: the tick count's, then random
// ones, each time the name is taken.
constexpr DWORD kScratchFolderNameTries = 8;

// Buffer sizes, in UTF-16 units with the terminating zero.
constexpr DWORD kPathUnits = MAX_PATH;          // own path, temp path
constexpr DWORD kFormattedPathUnits = MAX_PATH + 1;
constexpr DWORD kCommandUnits = 2084;

// The state of one run.
struct SetupRun {
  bool hidden = false;
  bool minimum_ui = false;
  bool au = false;
  bool show_error_box = true;
  std::wstring tag;
  std::vector<std::wstring> arguments;
  std::wstring ping_command_line;
  wchar_t own_path[kPathUnits] = {};
  wchar_t temp_path[kPathUnits] = {};
  wchar_t scratch_folder[kFormattedPathUnits] = {};
  wchar_t setup_path[kFormattedPathUnits] = {};
  wchar_t updater_path[kFormattedPathUnits] = {};
  wchar_t command[kCommandUnits] = {};
  LONG exit_code = 0;
  HWND anchor_window = nullptr;
  DWORD result = 0;
};

// Runs the install flow for the command line that follows the program name and
// returns the process exit code.
DWORD RunInstallFlow(SetupPlatform& platform, const wchar_t* command_line);

#endif  // ZORVAN_SETUP_INSTALL_FLOW_H_
