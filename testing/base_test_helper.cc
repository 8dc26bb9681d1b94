// A second process for the base tests. The first argument picks what it does;
// it answers through its exit code. Every wait ends after a minute at most, so
// a helper never outlives a broken test for long.
//
//   wait EVENT                 waits until the named event is set
//   hold-lock NAME READY GO    holds GLock NAME, sets event READY, waits for GO
//   try-lock NAME              1 when GLock NAME's Lock(0) succeeds, else 0
//   version                    bit 1: IsVistaOrWindows7, bit 2: CreateMutexExW
//                              looked up, bit 4: IsLowIntegrity, bit 8: a GLock
//                              could be made and taken
//   self-explorer              bit 1: IsExplorerProcess(own id), bit 2: own id
//                              among FindExplorerProcesses of its session
//   system-dlls                bit 1: psapi.dll, bit 2: wtsapi32.dll not loaded
//                              from the system directory after use
//   load-bare DLL              0 when LoadLibraryW(DLL) by bare name loads the
//                              DLL beside this program, else 1
#include <windows.h>

#include <string>
#include <vector>

#include "base/lock.h"
#include "base/user_context.h"

namespace {

constexpr DWORD kLongestWaitMs = 60 * 1000;

std::wstring FolderOf(const std::wstring& path) {
  return path.substr(0, path.find_last_of(L'\\') + 1);
}

std::wstring ModuleFolder(HMODULE module) {
  wchar_t path[MAX_PATH] = {};
  if (module == nullptr || ::GetModuleFileNameW(module, path, MAX_PATH) == 0) return L"";
  return FolderOf(path);
}

bool IsFromSystemFolder(const wchar_t* dll) {
  wchar_t system[MAX_PATH] = {};
  ::GetSystemDirectoryW(system, MAX_PATH);
  const std::wstring folder = ModuleFolder(::GetModuleHandleW(dll));
  return !folder.empty() && ::lstrcmpiW(folder.c_str(), (std::wstring(system) + L"\\").c_str()) == 0;
}

int Wait(const wchar_t* event_name) {
  ScopedHandle event(::OpenEventW(SYNCHRONIZE, FALSE, event_name));
  if (!event) return 2;
  return ::WaitForSingleObject(event.Get(), kLongestWaitMs) == WAIT_OBJECT_0 ? 0 : 3;
}

int HoldLock(const wchar_t* name, const wchar_t* ready, const wchar_t* go) {
  ScopedHandle ready_event(::OpenEventW(EVENT_MODIFY_STATE, FALSE, ready));
  GLock lock(name);
  if (!ready_event || !lock.Lock(0)) return 2;
  ::SetEvent(ready_event.Get());
  const int result = Wait(go);
  lock.Unlock();
  return result;
}

int Version() {
  int bits = 0;
  if (IsVistaOrWindows7()) bits |= 1;
  if (LoadCreateMutexEx() != nullptr) bits |= 2;
  if (IsLowIntegrity()) bits |= 4;
  GLock lock(nullptr);
  if (lock.Lock(0) && lock.Unlock()) bits |= 8;
  return bits;
}

int SelfExplorer() {
  int bits = 0;
  const DWORD self = ::GetCurrentProcessId();
  if (IsExplorerProcess(self)) bits |= 1;
  DWORD session = 0;
  ::ProcessIdToSessionId(self, &session);
  std::vector<DWORD> pids;
  FindExplorerProcesses(session, &pids);
  for (DWORD pid : pids) {
    if (pid == self) bits |= 2;
  }
  return bits;
}

int SystemDlls() {
  IsExplorerProcess(::GetCurrentProcessId());  // loads psapi
  GetActiveSessionId();                        // loads wtsapi32
  int bits = 0;
  if (!IsFromSystemFolder(L"psapi.dll")) bits |= 1;
  if (!IsFromSystemFolder(L"wtsapi32.dll")) bits |= 2;
  return bits;
}

int LoadBare(const wchar_t* dll) {
  wchar_t self[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  const std::wstring folder = ModuleFolder(::LoadLibraryW(dll));
  return ::lstrcmpiW(folder.c_str(), FolderOf(self).c_str()) == 0 ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring mode = argc > 1 ? argv[1] : L"";
  if (mode == L"wait" && argc == 3) return Wait(argv[2]);
  if (mode == L"hold-lock" && argc == 5) return HoldLock(argv[2], argv[3], argv[4]);
  if (mode == L"try-lock" && argc == 3) return GLock(argv[2]).Lock(0) ? 1 : 0;
  if (mode == L"version") return Version();
  if (mode == L"self-explorer") return SelfExplorer();
  if (mode == L"system-dlls") return SystemDlls();
  if (mode == L"load-bare" && argc == 3) return LoadBare(argv[2]);
  return 100;
}
