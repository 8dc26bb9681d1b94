// Owners for handles: each closes or frees what it holds when it goes out of
// scope, so a handle is released on every path out of the code that opened it.
#ifndef ZORVAN_BASE_SCOPED_HANDLE_H_
#define ZORVAN_BASE_SCOPED_HANDLE_H_

#include <windows.h>

// Traits: the handle type, its invalid value and how to release it.
struct KernelHandleTraits {  // CreateEvent, OpenProcess, tokens, mutexes: null when invalid
  using Handle = HANDLE;
  static HANDLE Invalid() { return nullptr; }
  static void Close(HANDLE h) { ::CloseHandle(h); }
};
struct FileHandleTraits {  // CreateFile: INVALID_HANDLE_VALUE when invalid
  using Handle = HANDLE;
  static HANDLE Invalid() { return INVALID_HANDLE_VALUE; }
  static void Close(HANDLE h) { ::CloseHandle(h); }
};
struct RegistryKeyTraits {  // RegOpenKeyEx, RegOpenCurrentUser
  using Handle = HKEY;
  static HKEY Invalid() { return nullptr; }
  static void Close(HKEY h) { ::RegCloseKey(h); }
};

template <typename Traits>
class ScopedHandleT {
 public:
  using Handle = typename Traits::Handle;

  ScopedHandleT() : handle_(Traits::Invalid()) {}
  explicit ScopedHandleT(Handle handle) : handle_(handle) {}
  ~ScopedHandleT() { Reset(); }
  ScopedHandleT(const ScopedHandleT&) = delete;
  ScopedHandleT& operator=(const ScopedHandleT&) = delete;
  ScopedHandleT(ScopedHandleT&& other) noexcept : handle_(other.Release()) {}
  ScopedHandleT& operator=(ScopedHandleT&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }

  Handle Get() const { return handle_; }
  bool IsValid() const { return handle_ != Traits::Invalid(); }
  explicit operator bool() const { return IsValid(); }

  void Reset(Handle handle = Traits::Invalid()) {
    if (IsValid()) Traits::Close(handle_);
    handle_ = handle;
  }
  Handle Release() {
    Handle h = handle_;
    handle_ = Traits::Invalid();
    return h;
  }
  // For APIs that return a handle through an out parameter.
  Handle* Receive() {
    Reset();
    return &handle_;
  }

 private:
  Handle handle_;
};

using ScopedHandle = ScopedHandleT<KernelHandleTraits>;  // also tokens, processes, mutexes
using ScopedFileHandle = ScopedHandleT<FileHandleTraits>;
using ScopedRegistryKey = ScopedHandleT<RegistryKeyTraits>;

// Memory that the system allocated with LocalAlloc, such as a SID string.
template <typename T>
class ScopedLocalMemory {
 public:
  ScopedLocalMemory() = default;
  ~ScopedLocalMemory() { Reset(); }
  ScopedLocalMemory(const ScopedLocalMemory&) = delete;
  ScopedLocalMemory& operator=(const ScopedLocalMemory&) = delete;

  T* Get() const { return memory_; }
  void Reset() {
    if (memory_ != nullptr) ::LocalFree(memory_);
    memory_ = nullptr;
  }
  // For APIs that hand out the memory through a T** out parameter.
  T** Receive() {
    Reset();
    return &memory_;
  }

 private:
  T* memory_ = nullptr;
};

#endif  // ZORVAN_BASE_SCOPED_HANDLE_H_
