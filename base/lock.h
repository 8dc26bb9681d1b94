// Locks behind one small interface: LLock, a critical section for work inside
// the process, and (with the named-mutex work) GLock across processes.
#ifndef ZORVAN_BASE_LOCK_H_
#define ZORVAN_BASE_LOCK_H_

#include <windows.h>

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

// True when a wait with time-out 0 on the handle returns WAIT_OBJECT_0.
bool IsSignaled(HANDLE handle);

#endif  // ZORVAN_BASE_LOCK_H_
