// The thread's last Win32 error turned into a 32-bit result code, in the two
// foldings the program uses.
#ifndef ZORVAN_BASE_LAST_ERROR_H_
#define ZORVAN_BASE_LAST_ERROR_H_

#include <windows.h>

// Folds a Win32 error number: 0 and values that are negative as signed 32-bit
// numbers pass unchanged, anything else becomes 0x80070000 | (e & 0xFFFF).
HRESULT FoldError(DWORD error);

// FoldError of the thread's last error. A last error of 0 stays 0. Used by the
// install flow and the payload extraction, whose callers test for 0 themselves.
HRESULT FoldedLastError();

// As FoldedLastError, except that a last error of 0 gives E_FAIL, so a failed
// call always yields a failure code.
HRESULT HResultFromLastError();

#endif  // ZORVAN_BASE_LAST_ERROR_H_
