// Locks behind one small interface: LLock, a critical section for work inside
// the process, and GLock, a kernel mutex that can carry a name and so
// serialise work across processes and sessions. Also the security attributes
// with which named kernel objects are created.
#ifndef ZORVAN_BASE_LOCK_H_
#define ZORVAN_BASE_LOCK_H_

#include <windows.h>

#include "base/scoped_handle.h"

class Lockable {
 public:
  virtual bool Lock() = 0;
  virtual bool Unlock() = 0;
  virtual ~Lockable() = default;
};

// A critical section. Lock and Unlock always succeed.
class LLock : public Lockable {
 public:
  LLock() { ::InitializeCriticalSection(&section_); }
  ~LLock() override { ::DeleteCriticalSection(&section_); }
  LLock(const LLock&) = delete;
  LLock& operator=(const LLock&) = delete;

  bool Lock() override {
    ::EnterCriticalSection(&section_);
    return true;
  }
  bool Unlock() override {
    ::LeaveCriticalSection(&section_);
    return true;
  }

 private:
  CRITICAL_SECTION section_;
};

// A kernel mutex, named or not. Constructing it creates the mutex or opens the
// existing one of that name; a failure shows only as Lock and Unlock
// returning false at once, and callers go on without the lock. A mutex whose
// owner ended without releasing it counts as acquired.
class GLock : public Lockable {
 public:
  explicit GLock(const wchar_t* name);
  ~GLock() override = default;
  GLock(const GLock&) = delete;
  GLock& operator=(const GLock&) = delete;

  bool Lock() override { return Lock(INFINITE); }
  bool Unlock() override;
  virtual bool Lock(DWORD timeout_ms);

 private:
  ScopedHandle mutex_;
};

// Holds a Lockable for the lifetime of the scope, so that Unlock runs on every
// path out of the guarded work.
class ScopedLock {
 public:
  explicit ScopedLock(Lockable& lock) : lock_(lock) { lock_.Lock(); }
  ~ScopedLock() { lock_.Unlock(); }
  ScopedLock(const ScopedLock&) = delete;
  ScopedLock& operator=(const ScopedLock&) = delete;

 private:
  Lockable& lock_;
};

// Security attributes for named objects shared by every user of the machine:
// everyone may wait on and release a mutex (SYNCHRONIZE | MUTEX_MODIFY_STATE),
// LocalSystem and Administrators have full access. Built once and kept for
// the life of the process; null when they cannot be built (the next call tries
// again), in which case default security is used.
SECURITY_ATTRIBUTES* GetOpenSecurityAttributes();

using CreateMutexExWFn = HANDLE(WINAPI*)(SECURITY_ATTRIBUTES* attributes, const wchar_t* name,
                                         DWORD flags, DWORD desired_access);

// Looks CreateMutexExW up in kernel32 on Windows 6.0 and 6.1 only, once it
// is found, and returns it; null on every other version (XP's kernel32 lacks
// it) and when it is missing.
CreateMutexExWFn LoadCreateMutexEx();

// True when a wait with time-out 0 on the handle returns WAIT_OBJECT_0.
bool IsSignaled(HANDLE handle);

#endif  // ZORVAN_BASE_LOCK_H_
