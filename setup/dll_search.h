// Where the stub lets the system look for DLLs that are loaded at run time.
#ifndef ZORVAN_SETUP_DLL_SEARCH_H_
#define ZORVAN_SETUP_DLL_SEARCH_H_

#include <stddef.h>

// Looks up an entry point of kernel32 by name, null when it is missing: the
// system's lookup (GetKernel32Entry), or a test stub's that answers as an
// older Windows would.
using Kernel32Lookup = void* (*)(const char* name);

// The groups of system DLLs that Windows' own DLLs load by bare name, each
// preloaded just before the first call of the stub that can load one of them
// (setup/dll_search.cc has each group's list and its reasons):
enum DllGroup {
  // before the first window, the anchor window: HardenDllSearch;
  kFirstWindowDlls,
  // before the first shell call (the scratch folder's SHCreateDirectoryEx on
  // a run that gets that far, the Firefox proxy detector's folder lookup on
  // the ping's path): WindowsSetupPlatform::CreateFolder and SendFailurePing;
  kShellDlls,
  // before WinHTTP is first loaded, which only the failure ping does:
  // WindowsSetupPlatform::SendFailurePing. A successful run loads none.
  kNetworkDlls,
  kDllGroupCount
};

// The stub runs from a download folder, where a planted DLL could be picked up
// by a bare-name load. In this order:
// 1. keeps the current directory out of the search (SetDllDirectoryW with an
//    empty path; XP before SP1 lacks it);
// 2. where the system offers it (Windows 7 with the loader update, later
//    versions), searches only the system directory for DLLs loaded at run
//    time (SetDefaultDllDirectories);
// 3. on every Windows, preloads the first window's group (PreloadSystemDlls);
//    the other groups follow where they are first needed. Where step 2 is
//    missing (XP, Vista, 7 without the update) the preload is the only guard
//    for those loads: a bare name is looked for in the program's own folder
//    first. Where it is present the preload costs little and still covers a
//    system whose search the call could not restrict.
// Both search calls are looked up at run time through `lookup`.
void HardenDllSearch(Kernel32Lookup lookup);

// Step 1 alone: for the control stub of the tests, which shows what Wine
// loads by bare name without the other steps.
void KeepCurrentDirectoryOutOfDllSearch(Kernel32Lookup lookup);

// For that control stub alone (the product never calls it): every later
// PreloadSystemDlls does nothing, the platform's preloads of the shell's and
// the network group included.
void TurnOffPreloadForTheControl();

// Loads each DLL of one group once more by its full path in the system
// directory (its own dependencies searched there first too), so that a later
// load by bare name finds the module already loaded. A DLL that a Windows
// version lacks is skipped. The modules stay loaded until the process ends;
// preloading a group again only counts its modules up.
void PreloadSystemDlls(DllGroup group);

// The file names of one group (ASCII), one after the other, each ended by a
// null, with an empty name at the end.
const char* PreloadedSystemDlls(DllGroup group);

#endif  // ZORVAN_SETUP_DLL_SEARCH_H_
