// Starting programs in tests, the one way: a started program is always ended
// and waited for, so no test leaves a process behind, and its full 32-bit exit
// code is read. Also the folders that tests work in: the test program's own,
// the build's bin and local_report folders, and scratch folders under the
// temporary directory.
#ifndef ZORVAN_TESTING_TEST_PROCESS_H_
#define ZORVAN_TESTING_TEST_PROCESS_H_

#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include "base/scoped_handle.h"

// Environment variables set (or replaced) for a started program; the others
// are this process's.
using Environment = std::map<std::wstring, std::wstring>;

// One started program. The destructor ends a process that is still running
// and waits for its end.
class Program {
 public:
  Program() = default;
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // Starts `path` with the command line `"path" parameters` (the parameters
  // left out when empty). False when it could not be started.
  bool Start(const std::wstring& path, const std::wstring& parameters,
             const Environment& environment = {});
  // Starts `path` with exactly `command_line`, which the child's
  // GetCommandLine returns.
  bool StartWithCommandLine(const std::wstring& path, std::wstring command_line,
                            const Environment& environment = {});
  // Waits for the end and reads the exit code; false when the program is
  // still running after guard_ms (it is then ended).
  bool Wait(DWORD guard_ms, DWORD* exit_code);
  // Waits at most a minute, so that a broken test cannot hang the run, and
  // returns the exit code; 0xFFFFFFFF when the program did not end.
  DWORD WaitForExit();
  DWORD pid() const { return pid_; }
  HANDLE handle() const { return process_.Get(); }

 private:
  ScopedHandle process_;
  DWORD pid_ = 0;
};

// The arguments that a started program splits its parameters into
// (CommandLineToArgvW, after a program name of its own), as the programs that
// the stub starts do.
std::vector<std::wstring> ReceivedArguments(const std::wstring& parameters);

// Runs a program to its end (at most a minute) and returns its exit code.
DWORD RunProgram(const std::wstring& path, const std::wstring& parameters);

// The folder of the running test program, with a trailing backslash.
std::wstring TestProgramFolder();
// The build's bin folder (the stub and the fixtures), with a trailing backslash.
std::wstring BinFolder();
// The build's local_report folder (the stub reporting to 127.0.0.1, and its
// signed and tagged copies), with a trailing backslash.
std::wstring LocalReportFolder();
// The stub of local_report.
std::wstring LocalReportStub();
// base_test_helper.exe beside the test program.
std::wstring HelperPath();

// A process-unique name for kernel objects and registry keys.
std::wstring UniqueName(const wchar_t* stem);

// A new empty folder under the temporary directory, with a trailing
// backslash; empty when it could not be made.
std::wstring MakeTempFolder(const wchar_t* prefix);
// Removes a folder and everything in it.
void RemoveTree(const std::wstring& folder);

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
  // Copies a program (the helper unless `source` names another) to
  // <folder>\<sub_folder>\<file_name> and returns that path; empty on failure.
  std::wstring CopyHelper(const std::wstring& sub_folder, const std::wstring& file_name,
                          const std::wstring& source = HelperPath()) const;

 private:
  std::wstring path_;
};

// The whole file as bytes; empty when it cannot be read.
std::string ReadFileBytes(const std::wstring& path);
std::wstring FromUtf8(const std::string& text);

#endif  // ZORVAN_TESTING_TEST_PROCESS_H_
