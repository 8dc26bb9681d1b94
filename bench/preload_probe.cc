// Bench program (not a test): what the stub's preload of system DLLs costs at
// start. In a fresh process, times PreloadSystemDlls of every group, or the
// loads of the DLL names given on the command line the same way (by full path
// in the system folder), and writes the microseconds to the file named first.
//   preload_probe.exe OUT_FILE [NAME.dll ...]
#include <windows.h>

#include <cstdio>

#include "base/system_library.h"
#include "setup/dll_search.h"

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  LARGE_INTEGER frequency, start, end;
  ::QueryPerformanceFrequency(&frequency);
  ::QueryPerformanceCounter(&start);
  if (argc == 2) {
    for (int group = 0; group < kDllGroupCount; ++group) {
      PreloadSystemDlls(static_cast<DllGroup>(group));
    }
  } else {
    for (int i = 2; i < argc; ++i) LoadSystemLibrary(argv[i]);
  }
  ::QueryPerformanceCounter(&end);
  FILE* out = _wfopen(argv[1], L"w");
  if (out == nullptr) return 1;
  std::fprintf(out, "%lld\n", (end.QuadPart - start.QuadPart) * 1000000 / frequency.QuadPart);
  std::fclose(out);
  return 0;
}
