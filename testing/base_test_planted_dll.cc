// A DLL with no exports that the tests plant beside a program under the names
// of system DLLs (psapi.dll, wtsapi32.dll), to show which copy gets loaded.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE, DWORD, void*) { return TRUE; }
