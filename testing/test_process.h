// For the base tests: a scratch folder, copies of base_test_helper.exe under
// other names, and helper processes that are always ended and waited for.
#ifndef ZORVAN_TESTING_TEST_PROCESS_H_
#define ZORVAN_TESTING_TEST_PROCESS_H_

#include <windows.h>

#include <string>

#include "base/scoped_handle.h"

// The folder of the running test program, with a trailing backslash.
std::wstring TestProgramFolder();

// base_test_helper.exe beside the test program.
std::wstring HelperPath();

// A process-unique name for kernel objects and registry keys.
std::wstring UniqueName(const wchar_t* stem);

// A fresh folder under the temporary directory, removed with its contents
// when the object goes.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  // The folder with a trailing backslash.
  const std::wstring& path() const { return path_; }
  // Copies the helper to <folder>\<sub_folder>\<file_name> and returns that path.
  std::wstring CopyHelper(const std::wstring& sub_folder, const std::wstring& file_name) const;

 private:
  std::wstring path_;
};

// One started helper. The destructor ends a process that is still running
// and waits for it, so no test leaves a process behind.
class HelperProcess {
 public:
  HelperProcess() = default;
  ~HelperProcess();
  HelperProcess(const HelperProcess&) = delete;
  HelperProcess& operator=(const HelperProcess&) = delete;

  // Starts `program` with the given arguments.
  bool Start(const std::wstring& program, const std::wstring& arguments);
  // Waits for the process to end (at most a minute, so a broken test cannot
  // hang the run) and returns its exit code; 0xFFFFFFFF when it did not end.
  DWORD WaitForExit();
  DWORD pid() const { return pid_; }
  HANDLE handle() const { return process_.Get(); }

 private:
  ScopedHandle process_;
  DWORD pid_ = 0;
};

// Runs a helper to its end and returns its exit code.
DWORD RunHelper(const std::wstring& program, const std::wstring& arguments);

#endif  // ZORVAN_TESTING_TEST_PROCESS_H_
