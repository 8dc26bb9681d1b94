/*
 * Launches child processes for the tests and supplies the paths, temporary folders and file
 * contents they work with. Start keeps the process handles in process_, Wait reads the exit code
 * through them, and the destructor closes them, so Start has to come before Wait. Folder paths end
 * in a backslash, so callers append a file name directly. A failed start, wait, folder creation or
 * file open comes back as false or an empty string.
 */
#include "tests/run_program.h"

#include <shellapi.h>

#include <vector>

Program::~Program() {
  if (process_.hProcess) {
    if (::WaitForSingleObject(process_.hProcess, 0) != WAIT_OBJECT_0) {
      ::TerminateProcess(process_.hProcess, 1);
    }
    ::CloseHandle(process_.hProcess);
    ::CloseHandle(process_.hThread);
  }
}

bool Program::Start(const std::wstring& path, const std::wstring& parameters,
                    const Environment& environment) {
  // This process's environment with the given variables set; Windows wants
  // the block sorted, which the map gives once all names are in it.
  std::map<std::wstring, std::wstring> variables;
  wchar_t* block = ::GetEnvironmentStringsW();
  for (const wchar_t* p = block; *p; p += wcslen(p) + 1) {
    const std::wstring entry = p;
    // The search skips the first character because Windows keeps per-drive folders in names that
    // begin with an equals sign: "=C:=C:\work" splits at index 3 into "=C:" and "C:\work".
    const size_t equals = entry.find(L'=', 1);
    if (equals == std::wstring::npos) continue;
    variables[entry.substr(0, equals)] = entry.substr(equals + 1);
  }
  ::FreeEnvironmentStringsW(block);
  for (const auto& v : environment) variables[v.first] = v.second;
  std::vector<wchar_t> env;
  for (const auto& v : variables) {
    const std::wstring entry = v.first + L"=" + v.second;
    env.insert(env.end(), entry.begin(), entry.end());
    env.push_back(L'\0');
  }
  // Each entry ends in its own zero; this extra one ends the whole block.
  env.push_back(L'\0');

  std::wstring command = L"\"" + path + L"\"";
  if (!parameters.empty()) command += L" " + parameters;
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  // CreateProcessW may write into the command line, hence the mutable buffer. Without
  // CREATE_UNICODE_ENVIRONMENT the wide block would be read as ANSI text.
  return ::CreateProcessW(path.c_str(), &command[0], nullptr, nullptr, FALSE,
                          CREATE_UNICODE_ENVIRONMENT, env.data(), nullptr, &startup,
                          &process_) != FALSE;
}

// On a time-out exit_code is left untouched, and the handles stay open for the destructor.
bool Program::Wait(DWORD guard_ms, DWORD* exit_code) {
  if (!process_.hProcess) return false;
  if (::WaitForSingleObject(process_.hProcess, guard_ms) != WAIT_OBJECT_0) {
    ::TerminateProcess(process_.hProcess, 1);
    return false;
  }
  return ::GetExitCodeProcess(process_.hProcess, exit_code) != FALSE;
}

std::wstring OwnFolder() {
  wchar_t path[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder = path;
  // Adding 1 keeps the backslash: "C:\t\a.exe" gives "C:\t\".
  return folder.substr(0, folder.rfind(L'\\') + 1);
}

std::wstring BinFolder() { return OwnFolder() + L"..\\bin\\"; }

std::wstring LocalReportFolder() { return OwnFolder() + L"..\\local_report\\"; }

std::wstring LocalReportStub() { return LocalReportFolder() + L"ZorvanSetup.exe"; }

std::wstring MakeTempFolder(const wchar_t* prefix) {
  wchar_t temp[MAX_PATH] = {};
  ::GetTempPathW(MAX_PATH, temp);
  for (unsigned attempt = 0;; ++attempt) {
    const std::wstring folder = std::wstring(temp) + prefix + std::to_wstring(::GetCurrentProcessId()) +
                                L"_" + std::to_wstring(attempt) + L"\\";
    if (::CreateDirectoryW(folder.c_str(), nullptr)) return folder;
    // Only a name already taken leads to another attempt; retrying any other error could loop
    // forever.
    if (::GetLastError() != ERROR_ALREADY_EXISTS) return std::wstring();
  }
}

void RemoveTree(const std::wstring& folder) {
  std::wstring from = folder;
  while (!from.empty() && from.back() == L'\\') from.pop_back();
  from.push_back(L'\0');  // list of paths: a second zero ends it
  SHFILEOPSTRUCTW op = {};
  op.wFunc = FO_DELETE;
  op.pFrom = from.c_str();
  op.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI;
  ::SHFileOperationW(&op);
}

std::string ReadFileBytes(const std::wstring& path) {
  // Sharing write access lets the file be opened while another process still has it open for
  // writing.
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::string();
  std::string bytes;
  char chunk[4096];
  DWORD read = 0;
  // A successful read of zero bytes marks the end of the file; a failed read also stops here and
  // keeps the bytes so far.
  while (::ReadFile(file, chunk, sizeof(chunk), &read, nullptr) && read > 0) {
    bytes.append(chunk, read);
  }
  ::CloseHandle(file);
  return bytes;
}

std::wstring FromUtf8(const std::string& text) {
  if (text.empty()) return std::wstring();
  // With an explicit length, n counts no terminating zero, so the result has exactly the converted
  // characters.
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                      nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n);
  return out;
}
