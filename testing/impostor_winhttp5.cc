// Test library: a "winhttp5.dll" that exports none of WinHTTP's entry points,
// to show that the loader refuses a library it cannot fully use. It imports a
// DLL that lies only beside it, as a system DLL's dependencies lie beside it
// in the system directory.
extern "C" __declspec(dllimport) int ZorvanImpostorDependency();
extern "C" __declspec(dllexport) int ZorvanImpostor() {
  return ZorvanImpostorDependency();
}
