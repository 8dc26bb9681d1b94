// The process entry point of the shipped executables, in place of the C
// runtime's start-up code (they link with -nostartfiles; see
// cmake/ZorvanCompile.cmake). The runtime's start-up brings thread-local
// storage callbacks, pseudo-relocation, argument and environment copies,
// exception-handler set-up and their tables: about 10 KB of a download that
// uses none of them.
//
// It does what the shipped programs rely on, in the runtime's order of
// concern: run the static constructors (which register the static
// destructors with atexit), call wWinMain with the command line after the
// program name and the show state of the start-up information, run what was
// registered with atexit in reverse order, and end the process with
// wWinMain's result. The command line is cut as the runtime cuts it: the
// program name runs to the first blank or control character outside double
// quotes, and the blanks and control characters after it are skipped.
#include <windows.h>

#include <stdlib.h>

#include "base/zero_initialized.h"

extern "C" {
// The linker's image base: the module handle of the program.
extern IMAGE_DOS_HEADER __ImageBase;
// The linker's lists of the static constructors and destructors: a first
// entry of -1 (or the count), the functions, and a null entry at the end.
using StaticFunction = void (*)();
extern StaticFunction __CTOR_LIST__[];
extern StaticFunction __DTOR_LIST__[];
}

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR command_line, int show);

namespace {

// What atexit registered, newest first: the static destructors, registered
// by the constructors, and those of function-local statics, registered when
// they are first built.
struct ExitFunction {
  void (*function)();
  ExitFunction* next;
};

ZORVAN_ZERO_INITIALIZED ExitFunction* g_exit_functions;

void RunExitFunctions() {
  while (ExitFunction* entry = g_exit_functions) {
    g_exit_functions = entry->next;
    entry->function();
    ::free(entry);
  }
}

// The destructor list, run at exit as the runtime's start-up arranges it
// (empty with this compiler, which registers destructors with atexit).
void RunDestructorList() {
  for (StaticFunction* f = __DTOR_LIST__ + 1; *f; ++f) (*f)();
}

// The constructors from the last to the first, as the runtime's start-up
// runs them.
void RunConstructorList() {
  size_t count = reinterpret_cast<size_t>(__CTOR_LIST__[0]);
  if (count == static_cast<size_t>(-1)) {
    count = 0;
    while (__CTOR_LIST__[count + 1]) ++count;
  }
  for (size_t i = count; i >= 1; --i) __CTOR_LIST__[i]();
  atexit(RunDestructorList);
}

wchar_t* AfterProgramName(wchar_t* line) {
  if (!line) return nullptr;
  bool in_quotes = false;
  for (; *line > L' ' || (*line && in_quotes); ++line) {
    if (*line == L'"') in_quotes = !in_quotes;
  }
  while (*line && *line <= L' ') ++line;
  return line;
}

}  // namespace

extern "C" int __cdecl atexit(void(__cdecl* function)()) {
  auto* entry = static_cast<ExitFunction*>(::malloc(sizeof(ExitFunction)));
  if (!entry) return -1;
  entry->function = function;
  entry->next = g_exit_functions;
  g_exit_functions = entry;
  return 0;
}

// Named in the link options (-e); never returns. The stack is left as the
// loader gives it. On i686 that is 4-byte aligned, which is all the 32-bit
// Windows ABI promises and all shipped code is built to expect
// (-mpreferred-stack-boundary=2, cmake/ZorvanCompile.cmake): a function whose
// locals need more realigns its own frame, and nothing in the i686 programs
// uses SSE (the toolchain builds for pentiumpro). Unlike the runtime's
// start-up, whose code assumes 16 bytes, the entry point therefore does not
// realign; with 4-byte frames below it a 16-byte stack would not last past the
// first call anyway. On x86_64 the ABI promises 16 bytes at every call, the
// loader's included.
extern "C" void __cdecl ZorvanEntry() {
  RunConstructorList();
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  ::GetStartupInfoW(&startup);
  const int show =
      (startup.dwFlags & STARTF_USESHOWWINDOW) ? startup.wShowWindow : SW_SHOWDEFAULT;
  const int result = wWinMain(reinterpret_cast<HINSTANCE>(&__ImageBase), nullptr,
                              AfterProgramName(::GetCommandLineW()), show);
  RunExitFunctions();
  ::ExitProcess(static_cast<UINT>(result));
}
