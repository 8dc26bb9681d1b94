// Test library: a "winhttp5.dll" that exports none of WinHTTP's entry points,
// to show that the loader refuses a library it cannot fully use.
extern "C" __declspec(dllexport) int ZorvanImpostor() { return 0; }
