// Linked into the shipped executables only. The standard library reports a
// failed allocation or a length overflow by throwing, which would pull the
// whole exception runtime and the name demangler of the terminate handler
// into the stub (about 170 KB of a download). Nothing in the stub catches
// these, so they would end the process anyway; here they end it at once with
// ERROR_NOT_ENOUGH_MEMORY, without a runtime error box.
#include <windows.h>

namespace {

[[noreturn]] void EndProcess() { ::ExitProcess(ERROR_NOT_ENOUGH_MEMORY); }

}  // namespace

namespace std {
void __throw_bad_alloc() { EndProcess(); }
void __throw_bad_array_new_length() { EndProcess(); }
void __throw_length_error(const char*) { EndProcess(); }
void __throw_logic_error(const char*) { EndProcess(); }
void __throw_out_of_range(const char*) { EndProcess(); }
void __throw_out_of_range_fmt(const char*, ...) { EndProcess(); }
void __throw_invalid_argument(const char*) { EndProcess(); }
}  // namespace std

namespace __gnu_cxx {
void __verbose_terminate_handler() { EndProcess(); }
}  // namespace __gnu_cxx
