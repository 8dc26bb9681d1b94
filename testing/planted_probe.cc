// Test program: loads each DLL named on its command line by its bare name, as
// a program that trusts the loader's search order would. Run from a folder
// that holds planted DLLs, it shows that the planted copies are what a
// bare-name load gets there. Exit code: the number of names that did not load.
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
  int failed = 0;
  for (int i = 1; i < argc; ++i) {
    if (!::LoadLibraryW(argv[i])) ++failed;
  }
  return failed;
}
