// LaunchAndWait through its seam, for the failures that Wine does not
// produce: a shell start or an exit-code read that fails without a last error.
// (Real program starts are tested beside the extraction.)
#include "setup/launch.h"

#include <gtest/gtest.h>


namespace {

constexpr DWORD kEFail = 0x80004005;

// What the fake calls do, set by each case.
struct Script {
  bool start_ok;
  DWORD start_error;  // the last error a failed start leaves
  bool read_ok;
  DWORD read_error;   // the last error a failed read leaves
  DWORD exit_code;
};
Script g_script;
int g_reads;

BOOL WINAPI FakeShellExecute(SHELLEXECUTEINFOW* info) {
  if (!g_script.start_ok) {
    if (g_script.start_error) ::SetLastError(g_script.start_error);
    return FALSE;
  }
  // A "process" that has already ended: a signaled event.
  info->hProcess = ::CreateEventW(nullptr, TRUE, TRUE, nullptr);
  return TRUE;
}

BOOL WINAPI FakeGetExitCode(HANDLE, DWORD* code) {
  ++g_reads;
  if (!g_script.read_ok) {
    if (g_script.read_error) ::SetLastError(g_script.read_error);
    return FALSE;
  }
  *code = g_script.exit_code;
  return TRUE;
}

TEST(LaunchAndWait, NeverReportsAFailedStartOrExitCodeReadAsSuccess) {
  const LaunchCalls fake = {&FakeShellExecute, &FakeGetExitCode};
  struct Case {
    const char* what;
    Script script;
    DWORD result;
    LONG exit_code;  // read back when result is 0
  };
  const Case cases[] = {
      {"start fails without a last error", {false, 0, true, 0, 0}, kEFail, 0},
      {"start fails with a Win32 error", {false, ERROR_FILE_NOT_FOUND, true, 0, 0},
       ERROR_FILE_NOT_FOUND, 0},
      {"elevation declined", {false, ERROR_CANCELLED, true, 0, 0}, ERROR_CANCELLED, 0},
      {"exit code read fails without a last error", {true, 0, false, 0, 0}, kEFail, 0},
      {"exit code read fails with a Win32 error", {true, 0, false, ERROR_ACCESS_DENIED, 0},
       ERROR_ACCESS_DENIED, 0},
      // A program that ran cannot have been declined or timed out.
      {"exit code read fails with 1223", {true, 0, false, ERROR_CANCELLED, 0}, kEFail, 0},
      {"exit code read fails with 1460", {true, 0, false, ERROR_TIMEOUT, 0}, kEFail, 0},
      {"negative exit code", {true, 0, true, 0, 0x80420061}, 0, static_cast<LONG>(0x80420061)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_script = c.script;
    // No stale error from earlier calls may stand in for the missing one.
    ::SetLastError(ERROR_SUCCESS);
    LONG code = -1;
    EXPECT_EQ(c.result, LaunchAndWait(L"setup.exe", L"-install", L"C:\\", INFINITE, &code, fake));
    if (c.result == 0) {
      EXPECT_EQ(c.exit_code, code);
    }
  }

  // Without a destination the exit code is not read at all.
  g_script = {true, 0, false, 0, 0};
  g_reads = 0;
  EXPECT_EQ(0u, LaunchAndWait(L"updater.exe", L"-call", L"C:\\", INFINITE, nullptr, fake));
  EXPECT_EQ(0, g_reads);
}

}  // namespace
