// Linked into the shipped executables only: the few pieces of the C++ runtime
// that shipped code needs, in forms that pull in neither the exception
// runtime nor the posix thread library (winpthreads). Either would bring the
// unwinder and about 100 KB into a download, and winpthreads imports
// GetTickCount64, which Windows XP lacks, so the stub would not start there.
//
// - The standard library reports a failed allocation or a length overflow by
//   throwing. Nothing in shipped code catches, so the process would end
//   anyway; here it ends at once with ERROR_NOT_ENOUGH_MEMORY, without a
//   runtime error box.
// - operator new and delete: the library's throwing forms throw bad_alloc
//   themselves, and its nothrow forms catch it. Ours allocate from the C
//   runtime's heap; the plain forms end the process as above when memory
//   runs out, the nothrow forms return null.
// - The guards of function-local statics: the library's use a pthread mutex
//   and condition variable. Ours use one critical section for every guard;
//   the flow runs on one thread, so a guard is hardly ever contended.
#include <windows.h>

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <new>

#include "base/zero_initialized.h"

namespace {

[[noreturn]] void EndProcess() { ::ExitProcess(ERROR_NOT_ENOUGH_MEMORY); }

void* Allocate(size_t size) {
  void* p = ::malloc(size ? size : 1);
  if (!p) EndProcess();
  return p;
}

void* AllocateOrNull(size_t size) noexcept { return ::malloc(size ? size : 1); }

// The one critical section behind every static-initialisation guard. It is
// set up on first use by whichever thread comes first; a thread that finds
// the set-up under way waits for it.
ZORVAN_ZERO_INITIALIZED CRITICAL_SECTION g_guard_section;
ZORVAN_ZERO_INITIALIZED volatile LONG g_guard_state;  // 0 not set up, 1 being set up, 2 ready

void EnterGuardSection() {
  if (::InterlockedCompareExchange(&g_guard_state, 1, 0) == 0) {
    ::InitializeCriticalSection(&g_guard_section);
    ::InterlockedExchange(&g_guard_state, 2);
  }
  while (::InterlockedCompareExchange(&g_guard_state, 2, 2) != 2) ::Sleep(0);
  ::EnterCriticalSection(&g_guard_section);
}

// The first byte of a guard object says whether the static is initialised.
// The compiler checks it before calling __cxa_guard_acquire.
bool GuardDone(const uint64_t* guard) {
  return __atomic_load_n(reinterpret_cast<const uint8_t*>(guard), __ATOMIC_ACQUIRE) != 0;
}

}  // namespace

namespace std {
// The tag of the nothrow forms. Defined here, the library's own definition
// (with the new-handler machinery and its unwind tables) stays out.
const nothrow_t nothrow{};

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

void* operator new(size_t size) { return Allocate(size); }
void* operator new[](size_t size) { return Allocate(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return AllocateOrNull(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
  return AllocateOrNull(size);
}
void operator delete(void* p) noexcept { ::free(p); }
void operator delete[](void* p) noexcept { ::free(p); }
void operator delete(void* p, size_t) noexcept { ::free(p); }
void operator delete[](void* p, size_t) noexcept { ::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { ::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { ::free(p); }

// The guard section is held from a successful acquire to the matching release
// (or abort); a static initialised inside another's initialiser enters it
// again on the same thread, which a critical section allows.
extern "C" int __cxa_guard_acquire(uint64_t* guard) {
  if (GuardDone(guard)) return 0;
  EnterGuardSection();
  if (GuardDone(guard)) {
    ::LeaveCriticalSection(&g_guard_section);
    return 0;
  }
  return 1;
}

extern "C" void __cxa_guard_release(uint64_t* guard) {
  __atomic_store_n(reinterpret_cast<uint8_t*>(guard), 1, __ATOMIC_RELEASE);
  ::LeaveCriticalSection(&g_guard_section);
}

extern "C" void __cxa_guard_abort(uint64_t*) { ::LeaveCriticalSection(&g_guard_section); }
