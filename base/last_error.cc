/*
 * Reads the thread's error once per call, then folds it by sign.
 */
#include "base/last_error.h"

HRESULT FoldError(DWORD error) {
  if (static_cast<LONG>(error) <= 0) return static_cast<HRESULT>(error);
  // 1223 is 0x4C7 and becomes 0x800704C7.
  return static_cast<HRESULT>(0x80070000u | (error & 0xFFFFu));
}

HRESULT FoldedLastError() { return FoldError(::GetLastError()); }

HRESULT HResultFromLastError() {
  const DWORD error = ::GetLastError();
  if (error == 0) return E_FAIL;
  return FoldError(error);
}
