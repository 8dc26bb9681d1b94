// The shipped executables start at their own entry point (setup/entry_point.cc)
// instead of the C runtime's start-up code. These tests run the same recorder
// program built both ways and hold what each sees side by side: the command
// line after the program name, the static constructors before wWinMain, the
// static destructors after it, and the exit code. A third build of the
// recorder starts at the own entry point with its list of static constructors
// 2 bytes off a pointer boundary (tests/fixtures/constructor_list_offset.cc),
// as clang's code can leave it, and must see the same.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "testing/test_process.h"

namespace {

struct StartupRun {
  DWORD exit_code = 0;
  std::wstring report;
};

// Starts the program with exactly `command_line` as its command line and
// returns what it wrote down.
StartupRun RunWithCommandLine(const std::wstring& program, std::wstring command_line) {
  const std::wstring folder = MakeTempFolder(L"entry_point_");
  const std::wstring report = folder + L"report.txt";
  ::SetEnvironmentVariableW(L"ZORVAN_STARTUP_REPORT", report.c_str());
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  StartupRun run;
  if (::CreateProcessW(program.c_str(), &command_line[0], nullptr, nullptr, FALSE, 0, nullptr,
                       nullptr, &startup, &process)) {
    ::CloseHandle(process.hThread);
    if (::WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0) {
      ::TerminateProcess(process.hProcess, 1);
    }
    ::GetExitCodeProcess(process.hProcess, &run.exit_code);
    ::CloseHandle(process.hProcess);
  }
  ::SetEnvironmentVariableW(L"ZORVAN_STARTUP_REPORT", nullptr);
  run.report = FromUtf8(ReadFileBytes(report));
  RemoveTree(folder);
  return run;
}

std::wstring ExpectedReport(const std::wstring& arguments) {
  return L"construct first\nconstruct second\nmain instance ok [" + arguments +
         L"]\nconstruct local\ndestroy local\ndestroy second\ndestroy first\n";
}

TEST(EntryPoint, CutsTheCommandLineAndRunsStaticObjectsAsTheRuntimeStartUpDoes) {
  const std::wstring shipped = BinFolder() + L"startup_recorder.exe";
  const std::wstring runtime = BinFolder() + L"startup_recorder_crt.exe";
  const std::wstring offset_list = BinFolder() + L"startup_recorder_offset_list.exe";
  struct Case {
    std::wstring command_line;
    std::wstring arguments;  // what wWinMain should get
  };
  const Case cases[] = {
      {L"\"" + shipped + L"\" -a b", L"-a b"},
      {L"prog.exe -a", L"-a"},
      {L"prog.exe \t   -a  \"b c\"  ", L"-a  \"b c\"  "},  // trailing blanks stay
      {L"\"C:\\with blank\\prog.exe\" \"quoted arg\"", L"\"quoted arg\""},
      {L"pro\"g wi\"th -a", L"-a"},       // a quoted blank inside the name
      {L"\"prog\"-a b", L"b"},            // the name runs on after its closing quote
      {L"\"prog.exe -a", L""},            // an unclosed quote takes the rest
      {L"prog.exe", L""},
      {L"prog.exe   ", L""},
      {L"prog.exe\t\x01\x1F-a", L"-a"},   // control characters count as blanks
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command_line);
    const DWORD code = 0xC0DE0000u + static_cast<DWORD>(c.arguments.size());
    const StartupRun own = RunWithCommandLine(shipped, c.command_line);
    EXPECT_EQ(ExpectedReport(c.arguments), own.report);
    EXPECT_EQ(code, own.exit_code);
    const StartupRun crt = RunWithCommandLine(runtime, c.command_line);
    EXPECT_EQ(crt.report, own.report);
    EXPECT_EQ(crt.exit_code, own.exit_code);
    const StartupRun offset = RunWithCommandLine(offset_list, c.command_line);
    EXPECT_EQ(own.report, offset.report);
    EXPECT_EQ(own.exit_code, offset.exit_code);
  }
}

}  // namespace
