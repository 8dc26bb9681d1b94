// Bench program (not a test): what each of the calls that the stub is held to
// costs, timed inside one fresh process around each call, in the order a run
// makes them. Built like a stub (the same manifest, strings, icon and records,
// through zorvan_add_stub with MAIN), so that loading its own file and making
// its window cost what they cost the stub.
//   fixed_calls_probe.exe OUT_FILE held|plain
//   fixed_calls_probe.exe --exit          (what the probe starts; ends at once)
//
// held, the calls the stub makes:
//   anchor window    CreateAnchorWindow, made foreground
//   first folder     SHCreateDirectoryExW of the scratch folder
//   data file        LoadLibraryExW of its own file as a data file, and FreeLibrary
//   each folder      SHCreateDirectoryExW of each of the bench payloads' 24
//                    folders below it (the mean of one call)
//   program start    ShellExecuteExW of a program that ends at once, up to the
//                    call's return (the process made), and the wait for its end
// plain, what the simplest program would call in their place: a hidden window
// of the same class, neither placed nor made foreground (the process's first
// window all the same), CreateDirectoryW, the running module (no call),
// CreateProcessW.
//
// Writes one line per call, "NAME MICROSECONDS", to OUT_FILE, and removes the
// folders it made.
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstdio>
#include <cwchar>

#include "setup/error_box.h"

namespace {

LARGE_INTEGER g_frequency;

long long Now() {
  LARGE_INTEGER t;
  ::QueryPerformanceCounter(&t);
  return t.QuadPart;
}

long long Microseconds(long long from, long long to) {
  return (to - from) * 1000000 / g_frequency.QuadPart;
}

// The bench payloads' folders below the scratch folder, parents first.
const wchar_t* const kFolders[] = {
    L"2.4.1591.6512",       L"2.4.1591.6512\\HTML",  L"2.4.1591.6512\\cs",
    L"2.4.1591.6512\\da",   L"2.4.1591.6512\\de",    L"2.4.1591.6512\\el",
    L"2.4.1591.6512\\en",   L"2.4.1591.6512\\en-gb", L"2.4.1591.6512\\es",
    L"2.4.1591.6512\\fi",   L"2.4.1591.6512\\fr",    L"2.4.1591.6512\\it",
    L"2.4.1591.6512\\ja",   L"2.4.1591.6512\\ko",    L"2.4.1591.6512\\nl",
    L"2.4.1591.6512\\no",   L"2.4.1591.6512\\pl",    L"2.4.1591.6512\\pt-br",
    L"2.4.1591.6512\\ru",   L"2.4.1591.6512\\sv",    L"2.4.1591.6512\\th",
    L"2.4.1591.6512\\tr",   L"2.4.1591.6512\\zh-cn", L"2.4.1591.6512\\zh-tw",
};
constexpr int kFolderCount = sizeof(kFolders) / sizeof(kFolders[0]);

bool MakeFolder(bool held, const wchar_t* path) {
  return held ? ::SHCreateDirectoryExW(nullptr, path, nullptr) == ERROR_SUCCESS
              : ::CreateDirectoryW(path, nullptr) != FALSE;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
  int argc = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  if (argc >= 2 && wcscmp(argv[1], L"--exit") == 0) return 0;
  if (argc < 3) return 1;
  const bool held = wcscmp(argv[2], L"held") == 0;
  ::QueryPerformanceFrequency(&g_frequency);
  wchar_t own_path[MAX_PATH];
  const DWORD own = ::GetModuleFileNameW(nullptr, own_path, MAX_PATH);
  wchar_t folder[MAX_PATH];
  const DWORD temp = ::GetTempPathW(MAX_PATH, folder);
  if (own == 0 || own >= MAX_PATH || temp == 0 || temp > MAX_PATH - 60) return 1;
  swprintf(folder + temp, 20, L"zcalls%lx", ::GetTickCount());

  long long t0 = Now();
  HWND anchor = held ? CreateAnchorWindow()
                     : ::CreateWindowExW(WS_EX_TOOLWINDOW, L"STATIC", nullptr, WS_POPUP, 0, 0, 0,
                                         0, nullptr, nullptr, ::GetModuleHandleW(nullptr),
                                         nullptr);
  long long t1 = Now();
  const long long anchor_us = Microseconds(t0, t1);

  t0 = Now();
  if (!MakeFolder(held, folder)) return 3;
  t1 = Now();
  const long long first_folder_us = Microseconds(t0, t1);

  long long data_file_us = 0;
  if (held) {
    t0 = Now();
    HMODULE container = ::LoadLibraryExW(own_path, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!container) return 4;
    ::FreeLibrary(container);
    t1 = Now();
    data_file_us = Microseconds(t0, t1);
  }

  wchar_t path[MAX_PATH];
  t0 = Now();
  for (const wchar_t* name : kFolders) {
    swprintf(path, MAX_PATH, L"%ls\\%ls", folder, name);
    if (!MakeFolder(held, path)) return 5;
  }
  t1 = Now();
  const long long each_folder_us = Microseconds(t0, t1) / kFolderCount;

  wchar_t parameters[] = L"--exit";
  HANDLE process = nullptr;
  t0 = Now();
  if (held) {
    SHELLEXECUTEINFOW info = {};
    info.cbSize = sizeof(info);
    info.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOCLOSEPROCESS;
    info.lpVerb = L"open";
    info.lpFile = own_path;
    info.lpParameters = parameters;
    info.lpDirectory = folder;
    info.nShow = SW_SHOWNORMAL;
    if (::ShellExecuteExW(&info)) process = info.hProcess;
  } else {
    wchar_t command_line[2 * MAX_PATH];
    swprintf(command_line, 2 * MAX_PATH, L"\"%ls\" %ls", own_path, parameters);
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info = {};
    if (::CreateProcessW(own_path, command_line, nullptr, nullptr, FALSE, 0, nullptr, folder,
                         &startup, &info)) {
      ::CloseHandle(info.hThread);
      process = info.hProcess;
    }
  }
  t1 = Now();
  if (!process) return 6;
  ::WaitForSingleObjectEx(process, INFINITE, FALSE);
  const long long t2 = Now();
  ::CloseHandle(process);
  const long long start_us = Microseconds(t0, t1);
  const long long wait_us = Microseconds(t1, t2);

  for (int i = kFolderCount - 1; i >= 0; --i) {
    swprintf(path, MAX_PATH, L"%ls\\%ls", folder, kFolders[i]);
    ::RemoveDirectoryW(path);
  }
  ::RemoveDirectoryW(folder);
  if (anchor) ::DestroyWindow(anchor);

  FILE* out = _wfopen(argv[1], L"w");
  if (!out) return 1;
  std::fprintf(out, "anchor_window %lld\nfirst_folder %lld\ndata_file %lld\neach_folder %lld\n"
                    "program_start %lld\nprogram_wait %lld\n",
               anchor_us, first_folder_us, data_file_us, each_folder_us, start_us, wait_us);
  std::fclose(out);
  return 0;
}
