#include "testing/test_process.h"

#include <shellapi.h>

namespace {
constexpr DWORD kLongestWaitMs = 60 * 1000;
}  // namespace

std::wstring TestProgramFolder() {
  wchar_t path[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder = path;
  return folder.substr(0, folder.find_last_of(L'\\') + 1);
}

std::wstring HelperPath() { return TestProgramFolder() + L"base_test_helper.exe"; }

std::wstring UniqueName(const wchar_t* stem) {
  static unsigned counter = 0;
  return std::wstring(stem) + L"_" + std::to_wstring(::GetCurrentProcessId()) + L"_" +
         std::to_wstring(++counter);
}

ScratchFolder::ScratchFolder() {
  wchar_t temp[MAX_PATH] = {};
  ::GetTempPathW(MAX_PATH, temp);
  path_ = std::wstring(temp) + UniqueName(L"zorvan_base_test") + L"\\";
  ::CreateDirectoryW(path_.c_str(), nullptr);
}

ScratchFolder::~ScratchFolder() {
  // SHFileOperation wants a list ended by two NULs.
  std::wstring from = path_.substr(0, path_.size() - 1);
  from.push_back(L'\0');
  SHFILEOPSTRUCTW op = {};
  op.wFunc = FO_DELETE;
  op.pFrom = from.c_str();
  op.fFlags = FOF_NOCONFIRMATION | FOF_NOERRORUI | FOF_SILENT;
  ::SHFileOperationW(&op);
}

std::wstring ScratchFolder::CopyHelper(const std::wstring& sub_folder,
                                       const std::wstring& file_name) const {
  const std::wstring folder = path_ + sub_folder + L"\\";
  ::CreateDirectoryW(folder.c_str(), nullptr);
  const std::wstring target = folder + file_name;
  if (!::CopyFileW(HelperPath().c_str(), target.c_str(), FALSE)) return std::wstring();
  return target;
}

HelperProcess::~HelperProcess() {
  if (!process_) return;
  if (::WaitForSingleObject(process_.Get(), 0) == WAIT_TIMEOUT) {
    ::TerminateProcess(process_.Get(), 0xDEAD);
  }
  ::WaitForSingleObject(process_.Get(), kLongestWaitMs);
}

bool HelperProcess::Start(const std::wstring& program, const std::wstring& arguments) {
  std::wstring command_line = L"\"" + program + L"\" " + arguments;
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info = {};
  if (!::CreateProcessW(program.c_str(), &command_line[0], nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &info)) {
    return false;
  }
  ::CloseHandle(info.hThread);
  process_.Reset(info.hProcess);
  pid_ = info.dwProcessId;
  return true;
}

DWORD HelperProcess::WaitForExit() {
  if (!process_ || ::WaitForSingleObject(process_.Get(), kLongestWaitMs) != WAIT_OBJECT_0) {
    return 0xFFFFFFFF;
  }
  DWORD code = 0xFFFFFFFF;
  ::GetExitCodeProcess(process_.Get(), &code);
  return code;
}

DWORD RunHelper(const std::wstring& program, const std::wstring& arguments) {
  HelperProcess helper;
  if (!helper.Start(program, arguments)) return 0xFFFFFFFF;
  return helper.WaitForExit();
}
