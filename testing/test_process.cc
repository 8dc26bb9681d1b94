/*
 * Starts child processes and sees to their end, and gives tests their folders, unique names and
 * file contents. Start quotes the path and hands over to StartWithCommandLine, which keeps the
 * process handle in process_; Wait, WaitForExit and the destructor work on that handle, and a
 * Program that never started has nothing to wait for. RunProgram ties these steps into one call.
 * Folder paths come from the running executable or the temporary directory and end in a backslash,
 * so names can be appended directly.
 */
#include "testing/test_process.h"

#include <shellapi.h>

#include <vector>

namespace {

constexpr DWORD kLongestWaitMs = 60 * 1000;

// This process's environment with the given variables set, as a block for
// CreateProcessW; Windows wants it sorted, which the map gives.
std::vector<wchar_t> EnvironmentBlock(const Environment& environment) {
  std::map<std::wstring, std::wstring> variables;
  wchar_t* block = ::GetEnvironmentStringsW();
  for (const wchar_t* p = block; *p; p += wcslen(p) + 1) {
    const std::wstring entry = p;
    // The search starts at 1 because Windows keeps per-drive directories under names that begin
    // with an equals sign: "=C:=C:\work" splits into the name "=C:" and the value "C:\work".
    const size_t equals = entry.find(L'=', 1);
    if (equals == std::wstring::npos) continue;
    variables[entry.substr(0, equals)] = entry.substr(equals + 1);
  }
  ::FreeEnvironmentStringsW(block);
  // Applied after the copy, so a given value wins over the inherited one of the same name.
  for (const auto& v : environment) variables[v.first] = v.second;
  std::vector<wchar_t> env;
  for (const auto& v : variables) {
    const std::wstring entry = v.first + L"=" + v.second;
    env.insert(env.end(), entry.begin(), entry.end());
    env.push_back(L'\0');
  }
  // An empty string ends the block; without it CreateProcessW would read on past the last entry.
  env.push_back(L'\0');
  return env;
}

}  // namespace

Program::~Program() {
  if (!process_) return;
  // A zero timeout only asks whether the process still runs. TerminateProcess returns before the
  // process is gone, hence the second, bounded wait.
  if (::WaitForSingleObject(process_.Get(), 0) == WAIT_TIMEOUT) {
    ::TerminateProcess(process_.Get(), 0xDEAD);
  }
  ::WaitForSingleObject(process_.Get(), kLongestWaitMs);
}

bool Program::Start(const std::wstring& path, const std::wstring& parameters,
                    const Environment& environment) {
  // The quotes keep a path with spaces together as the child's first argument.
  std::wstring command_line = L"\"" + path + L"\"";
  if (!parameters.empty()) command_line += L" " + parameters;
  return StartWithCommandLine(path, command_line, environment);
}

// The command line is taken by value because CreateProcessW may write into the buffer it is given.
// The path goes in separately, so the text of the command line does not decide which program runs.
bool Program::StartWithCommandLine(const std::wstring& path, std::wstring command_line,
                                   const Environment& environment) {
  std::vector<wchar_t> env;
  // With nothing to set, env stays empty and the null pointer passed below makes the child inherit
  // this process's environment.
  if (!environment.empty()) env = EnvironmentBlock(environment);
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info = {};
  if (!::CreateProcessW(path.c_str(), &command_line[0], nullptr, nullptr, FALSE,
                        CREATE_UNICODE_ENVIRONMENT, env.empty() ? nullptr : env.data(), nullptr,
                        &startup, &info)) {
    return false;
  }
  ::CloseHandle(info.hThread);
  process_.Reset(info.hProcess);
  pid_ = info.dwProcessId;
  return true;
}

bool Program::Wait(DWORD guard_ms, DWORD* exit_code) {
  if (!process_) return false;
  // On a timeout the program is ended with code 1, but *exit_code is left as it was, so only a
  // true result makes it meaningful.
  if (::WaitForSingleObject(process_.Get(), guard_ms) != WAIT_OBJECT_0) {
    ::TerminateProcess(process_.Get(), 1);
    return false;
  }
  return ::GetExitCodeProcess(process_.Get(), exit_code) != FALSE;
}

DWORD Program::WaitForExit() {
  DWORD code = 0xFFFFFFFF;
  return Wait(kLongestWaitMs, &code) ? code : 0xFFFFFFFF;
}

std::vector<std::wstring> ReceivedArguments(const std::wstring& parameters) {
  int count = 0;
  wchar_t** argv = ::CommandLineToArgvW((L"program.exe " + parameters).c_str(), &count);
  std::vector<std::wstring> arguments;
  for (int i = 1; argv && i < count; ++i) arguments.push_back(argv[i]);
  ::LocalFree(argv);
  return arguments;
}

DWORD RunProgram(const std::wstring& path, const std::wstring& parameters) {
  Program program;
  // The same value answers for a program that did not start and for one that did not end in time.
  if (!program.Start(path, parameters)) return 0xFFFFFFFF;
  return program.WaitForExit();
}

std::wstring TestProgramFolder() {
  wchar_t path[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder = path;
  return folder.substr(0, folder.find_last_of(L'\\') + 1);
}

std::wstring BinFolder() { return TestProgramFolder() + L"..\\bin\\"; }

std::wstring LocalReportFolder() { return TestProgramFolder() + L"..\\local_report\\"; }

std::wstring LocalReportStub() { return LocalReportFolder() + L"ZorvanSetup.exe"; }

std::wstring HelperPath() { return TestProgramFolder() + L"base_test_helper.exe"; }

// The process id separates programs running at once, the counter separates calls within one: stem
// "ev" in process 40 gives ev_40_1, then ev_40_2.
std::wstring UniqueName(const wchar_t* stem) {
  static unsigned counter = 0;
  return std::wstring(stem) + L"_" + std::to_wstring(::GetCurrentProcessId()) + L"_" +
         std::to_wstring(++counter);
}

std::wstring MakeTempFolder(const wchar_t* prefix) {
  wchar_t temp[MAX_PATH] = {};
  ::GetTempPathW(MAX_PATH, temp);
  for (unsigned attempt = 0;; ++attempt) {
    const std::wstring folder = std::wstring(temp) + prefix +
                                std::to_wstring(::GetCurrentProcessId()) + L"_" +
                                std::to_wstring(attempt) + L"\\";
    // Creating the folder is itself the test for a free name, so an existing folder is never
    // handed out. Only a name collision leads to another attempt; another error would repeat
    // forever.
    if (::CreateDirectoryW(folder.c_str(), nullptr)) return folder;
    if (::GetLastError() != ERROR_ALREADY_EXISTS) return std::wstring();
  }
}

void RemoveTree(const std::wstring& folder) {
  std::wstring from = folder;
  while (!from.empty() && from.back() == L'\\') from.pop_back();
  from.push_back(L'\0');  // a list of paths: a second zero ends it
  SHFILEOPSTRUCTW op = {};
  op.wFunc = FO_DELETE;
  op.pFrom = from.c_str();
  // The flags keep the shell from showing a dialog that would stall an unattended run. Without
  // FOF_ALLOWUNDO the files do not go to the recycle bin.
  op.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI;
  ::SHFileOperationW(&op);
}

ScratchFolder::ScratchFolder() {
  wchar_t temp[MAX_PATH] = {};
  ::GetTempPathW(MAX_PATH, temp);
  path_ = std::wstring(temp) + UniqueName(L"zorvan_base_test") + L"\\";
  ::CreateDirectoryW(path_.c_str(), nullptr);
}

ScratchFolder::~ScratchFolder() { RemoveTree(path_); }

std::wstring ScratchFolder::CopyHelper(const std::wstring& sub_folder,
                                       const std::wstring& file_name,
                                       const std::wstring& source) const {
  // Only one level is created, so the parent of sub_folder must exist. An existing folder is fine,
  // which lets several copies share it; if it could not be made, the copy fails and the result is
  // empty.
  const std::wstring folder = path_ + sub_folder + L"\\";
  ::CreateDirectoryW(folder.c_str(), nullptr);
  const std::wstring target = folder + file_name;
  if (!::CopyFileW(source.c_str(), target.c_str(), FALSE)) return std::wstring();
  return target;
}

std::string ReadFileBytes(const std::wstring& path) {
  // Sharing for writing lets a test read a file that another process still has open for writing.
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::string();
  std::string bytes;
  char chunk[4096];
  DWORD read = 0;
  while (::ReadFile(file, chunk, sizeof(chunk), &read, nullptr) && read > 0) {
    bytes.append(chunk, read);
  }
  ::CloseHandle(file);
  return bytes;
}

std::wstring FromUtf8(const std::string& text) {
  // MultiByteToWideChar treats a length of zero as an error, so empty text is answered here.
  if (text.empty()) return std::wstring();
  // The first call only counts. With an explicit length no terminating zero is included, so the
  // two bytes of an accented e give n = 1.
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                      nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n);
  return out;
}
