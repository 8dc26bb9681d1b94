// LaunchAndWait through its seam, for the failures that Wine does not
// produce: a shell start or an exit-code read that fails without a last error.
// (Real program starts are tested beside the extraction.) And the clean-up of
// a scratch folder that holds a file another program keeps open.
#include "setup/launch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

namespace {

std::wstring MakeFolder(const std::wstring& path) {
  EXPECT_TRUE(::CreateDirectoryW(path.c_str(), nullptr)) << path;
  return path;
}

void MakeFile(const std::wstring& path) {
  const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(INVALID_HANDLE_VALUE, file) << path;
  ::CloseHandle(file);
}

bool Exists(const std::wstring& path) {
  return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A scratch folder whose entries the shell deletes in some order: files and
// folders before and after the held one, and nested.
TEST(DeleteScratchFolder, LeavesOnlyAFileThatAnotherHandleHoldsWithoutDeleteSharing) {
  wchar_t temp[MAX_PATH];
  ASSERT_NE(0u, ::GetTempPathW(MAX_PATH, temp));
  const std::wstring root =
      MakeFolder(temp + std::wstring(L"zup_held_") + std::to_wstring(::GetCurrentProcessId()));
  const std::wstring version = MakeFolder(root + L"\\2.4.1591.6512");
  const std::wstring html = MakeFolder(version + L"\\HTML");
  MakeFolder(html + L"\\images");
  const std::wstring held = html + L"\\index.html";
  for (const std::wstring& file :
       {root + L"\\a.txt", root + L"\\z.txt", version + L"\\ZorvanUpdaterSetup.exe",
        html + L"\\a.gif", held, html + L"\\z.gif", html + L"\\images\\p.gif"}) {
    MakeFile(file);
  }
  MakeFolder(root + L"\\zz");
  MakeFile(root + L"\\zz\\last.txt");

  // As a virus scanner opens a new file: reading, no delete sharing.
  const HANDLE holder = ::CreateFileW(held.c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, holder);
  EXPECT_FALSE(DeleteScratchFolder(root.c_str()));
  std::vector<std::wstring> left;
  for (const std::wstring& path :
       {root + L"\\a.txt", root + L"\\z.txt", version + L"\\ZorvanUpdaterSetup.exe",
        html + L"\\a.gif", html + L"\\z.gif", html + L"\\images", root + L"\\zz"}) {
    if (Exists(path)) left.push_back(path);
  }
  EXPECT_EQ(std::vector<std::wstring>{}, left);
  EXPECT_TRUE(Exists(held));

  ::CloseHandle(holder);
  EXPECT_TRUE(DeleteScratchFolder(root.c_str()));
  EXPECT_FALSE(Exists(root));
}

}  // namespace
