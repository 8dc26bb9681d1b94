// Where the stub lets the system look for DLLs that are loaded at run time.
#ifndef ZORVAN_SETUP_DLL_SEARCH_H_
#define ZORVAN_SETUP_DLL_SEARCH_H_

#include <stddef.h>

// Looks up an entry point of kernel32 by name, null when it is missing: the
// system's lookup (GetKernel32Entry), or a test stub's that answers as an
// older Windows would.
using Kernel32Lookup = void* (*)(const char* name);

// The stub runs from a download folder, where a planted DLL could be picked up
// by a bare-name load. In this order:
// 1. keeps the current directory out of the search (SetDllDirectoryW with an
//    empty path; XP before SP1 lacks it);
// 2. where the system offers it (Windows 7 with the loader update, later
//    versions), searches only the system directory for DLLs loaded at run
//    time (SetDefaultDllDirectories);
// 3. on every Windows, loads the system DLLs that Windows' own DLLs load by
//    bare name (PreloadSystemDlls). Where step 2 is missing (XP, Vista, 7
//    without the update) this is the only guard for those loads: a bare name
//    is looked for in the program's own folder first. Where it is present
//    the preload costs little and still covers a system whose search the
//    call could not restrict.
// Both search calls are looked up at run time through `lookup`.
void HardenDllSearch(Kernel32Lookup lookup);

// Step 1 alone: for the control stub of the tests, which shows what Wine
// loads by bare name without the other steps.
void KeepCurrentDirectoryOutOfDllSearch(Kernel32Lookup lookup);

// Loads each DLL of PreloadedSystemDlls once, by its full path in the system
// directory (its own dependencies searched there first too), so that a later
// load by bare name finds the module already loaded. A DLL that a Windows
// version lacks is skipped. The modules stay loaded until the process ends.
void PreloadSystemDlls();

// The file names that PreloadSystemDlls loads, and their count.
const wchar_t* const* PreloadedSystemDlls(size_t* count);

#endif  // ZORVAN_SETUP_DLL_SEARCH_H_
