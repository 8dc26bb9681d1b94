// Owners for kernel handles: each closes its handle when it goes out of scope,
// so a handle is released on every path out of the code that opened it.
#ifndef ZORVAN_BASE_SCOPED_HANDLE_H_
#define ZORVAN_BASE_SCOPED_HANDLE_H_

#include <windows.h>

// Traits: the invalid value of a handle kind and how to close it.
struct KernelHandleTraits {  // CreateEvent, OpenProcess, ...: null when invalid
  static HANDLE Invalid() { return nullptr; }
  static void Close(HANDLE h) { ::CloseHandle(h); }
};
struct FileHandleTraits {  // CreateFile: INVALID_HANDLE_VALUE when invalid
  static HANDLE Invalid() { return INVALID_HANDLE_VALUE; }
  static void Close(HANDLE h) { ::CloseHandle(h); }
};

template <typename Traits>
class ScopedHandleT {
 public:
  ScopedHandleT() : handle_(Traits::Invalid()) {}
  explicit ScopedHandleT(HANDLE handle) : handle_(handle) {}
  ~ScopedHandleT() { Reset(); }
  ScopedHandleT(const ScopedHandleT&) = delete;
  ScopedHandleT& operator=(const ScopedHandleT&) = delete;
  ScopedHandleT(ScopedHandleT&& other) noexcept : handle_(other.Release()) {}
  ScopedHandleT& operator=(ScopedHandleT&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }

  HANDLE Get() const { return handle_; }
  bool IsValid() const { return handle_ != Traits::Invalid(); }
  explicit operator bool() const { return IsValid(); }

  void Reset(HANDLE handle = Traits::Invalid()) {
    if (IsValid()) Traits::Close(handle_);
    handle_ = handle;
  }
  HANDLE Release() {
    HANDLE h = handle_;
    handle_ = Traits::Invalid();
    return h;
  }
  // For APIs that return a handle through an out parameter.
  HANDLE* Receive() {
    Reset();
    return &handle_;
  }

 private:
  HANDLE handle_;
};

using ScopedHandle = ScopedHandleT<KernelHandleTraits>;
using ScopedFileHandle = ScopedHandleT<FileHandleTraits>;

#endif  // ZORVAN_BASE_SCOPED_HANDLE_H_
