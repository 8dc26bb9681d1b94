// Starts Windows programs for the end-to-end tests (in the same Wine prefix)
// and reads their full 32-bit exit codes.
#ifndef ZORVAN_TESTS_RUN_PROGRAM_H_
#define ZORVAN_TESTS_RUN_PROGRAM_H_

#include <windows.h>

#include <map>
#include <string>

// Environment variables set (or replaced) for the started program.
using Environment = std::map<std::wstring, std::wstring>;

// A started program; the process is ended if it is still running when the
// object goes away.
class Program {
 public:
  Program() = default;
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;
  ~Program();

  // Starts path with the given parameters (the program name is put in front,
  // quoted). False when it could not be started.
  bool Start(const std::wstring& path, const std::wstring& parameters,
             const Environment& environment = {});
  // Waits for the end and reads the exit code; false when the program is
  // still running after guard_ms (it is then ended).
  bool Wait(DWORD guard_ms, DWORD* exit_code);

 private:
  PROCESS_INFORMATION process_ = {};
};

// Folder of the running test program, with a trailing backslash.
std::wstring OwnFolder();
// The build's bin folder (stubs and fixtures), with a trailing backslash.
std::wstring BinFolder();
// The build's local_report folder (the stub reporting to 127.0.0.1, and its
// signed and tagged copies), with a trailing backslash.
std::wstring LocalReportFolder();
// The stub of local_report.
std::wstring LocalReportStub();
// A new empty folder under the temporary directory, with a trailing backslash.
std::wstring MakeTempFolder(const wchar_t* prefix);
// Removes a folder and everything in it.
void RemoveTree(const std::wstring& folder);
// The whole file as bytes; empty when it cannot be read.
std::string ReadFileBytes(const std::wstring& path);
std::wstring FromUtf8(const std::string& text);

#endif  // ZORVAN_TESTS_RUN_PROGRAM_H_
