// Test library: a DLL that only the impostor "winhttp5.dll" imports and that
// lies only in the impostor's own folder, so the impostor loads only when
// its dependencies are looked for beside it rather than beside the program.
extern "C" __declspec(dllexport) int ZorvanImpostorDependency() { return 0; }
