// Where the stub lets the system look for DLLs that are loaded at run time.
#ifndef ZORVAN_SETUP_DLL_SEARCH_H_
#define ZORVAN_SETUP_DLL_SEARCH_H_

// The stub runs from a download folder, where a planted DLL could be picked up
// by a bare-name load. Keeps the current directory out of the search and,
// where the system offers it (Windows 7 with the loader update, later
// versions), searches only the system directory for DLLs loaded at run time.
// Both calls are looked up at run time: XP before SP1 has neither, and the
// stub must start there.
void HardenDllSearch();

#endif  // ZORVAN_SETUP_DLL_SEARCH_H_
