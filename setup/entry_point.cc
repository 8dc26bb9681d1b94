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

#include <stdint.h>
#include <stdlib.h>

#include "base/zero_initialized.h"

extern "C" {
// The linker's image base: the module handle of the program.
extern IMAGE_DOS_HEADER __ImageBase;
// The linker's lists of the static constructors and destructors, which its
// script lays out one right behind the other at the end of the code: a word
// of -1, the functions (the objects' .ctors and .dtors sections), and a null
// word. Declared as bytes: the lists need not start on a pointer boundary
// (see FirstFunction), and the compiler must not take them to.
extern const unsigned char __CTOR_LIST__[];
extern const unsigned char __DTOR_LIST__[];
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

using StaticFunction = void (*)();
constexpr uintptr_t kWord = sizeof(StaticFunction);

// Where a list's first function lies: at the first pointer boundary after its
// -1. The -1 lies wherever the code in front of it ended, while the
// functions' sections are pointer-aligned. GCC pads every code section to a
// multiple of 4 bytes, so its lists start on a boundary; clang's code
// sections have 1- or 2-byte alignment and no such padding, so its -1 may lie
// 1 to 3 bytes off one, and the linker then fills the gap to the first
// function with code padding. Read from the -1 on as an array, such a list
// yields the padding and part of a function address as a function, and the
// program jumps there before wWinMain (and ends with an access violation).
uintptr_t FirstFunction(const unsigned char* list) {
  return (reinterpret_cast<uintptr_t>(list) + kWord + kWord - 1) & ~(kWord - 1);
}

StaticFunction FunctionAt(uintptr_t address) {
  return *reinterpret_cast<const StaticFunction*>(address);
}

// The destructor list, run at exit as the runtime's start-up arranges it
// (empty with GCC and clang, which register destructors with atexit). An
// empty list's null word follows its -1 directly, wherever that lies; before
// a first function lie that function or code padding (no-ops), never a null
// word.
void RunDestructorList() {
  StaticFunction after_marker;
  __builtin_memcpy(&after_marker, __DTOR_LIST__ + kWord, sizeof(after_marker));
  if (!after_marker) return;
  for (uintptr_t at = FirstFunction(__DTOR_LIST__); FunctionAt(at); at += kWord) {
    FunctionAt(at)();
  }
}

// The constructors from the last to the first, as the runtime's start-up
// runs them. The destructor list starts right behind the constructor list's
// null word, which follows its last function directly: the functions are the
// whole words from the first boundary after the -1 up to that null word (none
// when the null word follows the -1).
void RunConstructorList() {
  const uintptr_t first = FirstFunction(__CTOR_LIST__);
  for (uintptr_t at = reinterpret_cast<uintptr_t>(__DTOR_LIST__) - kWord; at > first;) {
    at -= kWord;
    FunctionAt(at)();
  }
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
