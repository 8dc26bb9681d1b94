// Where the stub lets the system look for DLLs that are loaded at run time.
#ifndef ZORVAN_SETUP_DLL_SEARCH_H_
#define ZORVAN_SETUP_DLL_SEARCH_H_

// The stub runs from a download folder, where a planted DLL could be picked up
// by a bare-name load. Keeps the current directory out of the search and,
// where the system offers it (Windows 7 with the loader update, later
// versions), searches only the system directory for DLLs loaded at run time;
// then loads the system DLLs that Windows' own DLLs load by bare name
// (PreloadSystemDlls). The two search calls are looked up at run time: XP
// before SP1 has neither, and the stub must start there.
void HardenDllSearch();

// The parts of HardenDllSearch, in its order. A test stub that searches as
// XP does leaves out the second.
void KeepCurrentDirectoryOutOfDllSearch();
void SearchOnlySystemDirectoryForDlls();

// Where SetDefaultDllDirectories is missing (XP, Vista, 7 without the loader
// update), taking the current directory out of the search is all the stub
// can do for the loads of system DLLs by other system DLLs: those load by
// bare name, and a bare name is looked for in the program's own folder first.
// So before its first window, box or network call the stub loads each system
// DLL that those loads ask for, once, by its full path in the system
// directory (its own dependencies searched there first too); a later load by
// bare name then finds the module already loaded. A DLL that a Windows
// version lacks is simply not loaded. The modules stay loaded until the
// process ends.
void PreloadSystemDlls();

#endif  // ZORVAN_SETUP_DLL_SEARCH_H_
