#include "base/user_context.h"

#include <sddl.h>
#include <shlwapi.h>
#include <string.h>
#include <wchar.h>

#include <memory>
#include <new>

#include "base/last_error.h"
#include "base/scoped_handle.h"
#include "base/system_library.h"
#include "base/user_context_seams.h"
#include "base/well_known_sid.h"
#include "base/zero_initialized.h"

const wchar_t kLocalSystemSid[] = L"S-1-5-18";
const wchar_t kLowIntegritySid[] = L"S-1-16-4096";

namespace {

constexpr HRESULT kNotFound = static_cast<HRESULT>(0x80070490);      // ERROR_NOT_FOUND
constexpr HRESULT kInvalidDrive = static_cast<HRESULT>(0x8007000F);  // ERROR_INVALID_DRIVE
constexpr HRESULT kOutOfMemory = static_cast<HRESULT>(0x8007000E);

constexpr DWORD kMaxProcesses = 1024;

// Process-status entry points. They live in psapi.dll on every supported
// Windows (on 7 as forwarders into kernel32), which is not one of the DLLs
// the program imports, so it is loaded by full path on first use.
struct PsapiApi {
  BOOL(WINAPI* enum_processes)(DWORD* pids, DWORD bytes, DWORD* bytes_returned);
  BOOL(WINAPI* enum_process_modules)(HANDLE process, HMODULE* modules, DWORD bytes,
                                     DWORD* bytes_needed);
  DWORD(WINAPI* get_module_file_name_ex)(HANDLE process, HMODULE module, wchar_t* name,
                                         DWORD size);
  DWORD(WINAPI* get_process_image_file_name)(HANDLE process, wchar_t* name, DWORD size);
};

// Loaded on first use, on the main thread (the failure ping's proxy
// search); in .bss, like every process-wide value of the stub.
ZORVAN_ZERO_INITIALIZED PsapiApi g_psapi;
ZORVAN_ZERO_INITIALIZED bool g_psapi_loaded;

const PsapiApi& Psapi() {
  if (!g_psapi_loaded) {
    const HMODULE psapi = LoadSystemLibrary(L"psapi.dll");
    PsapiApi& a = g_psapi;
    a.enum_processes = GetProcAddressAs<decltype(a.enum_processes)>(psapi, "EnumProcesses");
    a.enum_process_modules =
        GetProcAddressAs<decltype(a.enum_process_modules)>(psapi, "EnumProcessModules");
    a.get_module_file_name_ex =
        GetProcAddressAs<decltype(a.get_module_file_name_ex)>(psapi, "GetModuleFileNameExW");
    a.get_process_image_file_name = GetProcAddressAs<decltype(a.get_process_image_file_name)>(
        psapi, "GetProcessImageFileNameW");
    g_psapi_loaded = true;
  }
  return g_psapi;
}

// Memory handed out by a terminal-services call, freed with WTSFreeMemory.
template <typename T>
class ScopedWtsMemory {
 public:
  explicit ScopedWtsMemory(void(WINAPI* free_memory)(void*)) : free_memory_(free_memory) {}
  ~ScopedWtsMemory() {
    if (memory_ != nullptr && free_memory_ != nullptr) free_memory_(memory_);
  }
  ScopedWtsMemory(const ScopedWtsMemory&) = delete;
  ScopedWtsMemory& operator=(const ScopedWtsMemory&) = delete;

  T** Receive() { return &memory_; }
  T* Get() const { return memory_; }

 private:
  void(WINAPI* free_memory_)(void*);
  T* memory_ = nullptr;
};

// Reads a token information class whose size is not known in advance. The
// size query must fail with ERROR_INSUFFICIENT_BUFFER; any other outcome is a
// failure.
HRESULT ReadTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS info_class,
                             std::unique_ptr<uint8_t[]>* data) {
  DWORD size = 0;
  if (::GetTokenInformation(token, info_class, nullptr, 0, &size) ||
      ::GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
    return HResultFromLastError();
  }
  // operator new[] aligns the buffer for the records it will hold.
  data->reset(new (std::nothrow) uint8_t[size]);
  if (!*data) return kOutOfMemory;
  if (!::GetTokenInformation(token, info_class, data->get(), size, &size)) {
    return HResultFromLastError();
  }
  return S_OK;
}

HRESULT SidToText(PSID sid, std::wstring* sid_text) {
  ScopedLocalMemory<wchar_t> text;
  if (!::ConvertSidToStringSidW(sid, text.Receive())) return HResultFromLastError();
  sid_text->assign(text.Get());
  return S_OK;
}

// The user SID text of a token; a null sid_text only reads the user.
HRESULT TokenUserSid(HANDLE token, std::wstring* sid_text) {
  std::unique_ptr<uint8_t[]> data;
  const HRESULT hr = ReadTokenInformation(token, TokenUser, &data);
  if (FAILED(hr)) return hr;
  if (sid_text == nullptr) return S_OK;
  return SidToText(reinterpret_cast<TOKEN_USER*>(data.get())->User.Sid, sid_text);
}

// Opens the current process's token with `access` into *token.
bool OpenOwnToken(DWORD access, ScopedHandle* token) {
  return ::OpenProcessToken(::GetCurrentProcess(), access, token->Receive()) != 0;
}

// Whether two texts are the same, character for character.
bool SameText(const wchar_t* a, const wchar_t* b) {
  while (*a != L'\0' && *a == *b) {
    ++a;
    ++b;
  }
  return *a == *b;
}

// The file-name part of `path` equals EXPLORER.EXE without regard to case.
bool IsExplorerImagePath(const wchar_t* path) {
  const wchar_t* name = ::PathFindFileNameW(path);
  return name != nullptr && *name != L'\0' && ::lstrcmpiW(name, L"EXPLORER.EXE") == 0;
}

// Whether the current process runs under WOW64: a 32-bit process on 64-bit
// Windows cannot list the modules of 64-bit processes, and asks for their
// image names instead. IsWow64Process is missing before XP SP2.
bool IsCurrentProcessWow64() {
  using IsWow64ProcessFn = BOOL(WINAPI*)(HANDLE, BOOL*);
  const auto is_wow64_process = GetKernel32EntryAs<IsWow64ProcessFn>("IsWow64Process");
  if (is_wow64_process == nullptr) return false;
  ScopedHandle process(
      ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, ::GetCurrentProcessId()));
  if (!process) return false;
  BOOL is_wow64 = FALSE;
  return is_wow64_process(process.Get(), &is_wow64) && is_wow64;
}

}  // namespace

HRESULT IsLocalSystem(bool* is_system) {
  *is_system = false;
  ScopedHandle token;
  if (!OpenOwnToken(TOKEN_QUERY, &token)) return HResultFromLastError();
  std::unique_ptr<uint8_t[]> data;
  const HRESULT hr = ReadTokenInformation(token.Get(), TokenUser, &data);
  if (FAILED(hr)) return hr;
  const PSID user = reinterpret_cast<TOKEN_USER*>(data.get())->User.Sid;

  const PSID system_sid = AsSid(kSidLocalSystem);
  *is_system = ::IsValidSid(user) && ::IsValidSid(system_sid) && ::EqualSid(user, system_sid);
  return S_OK;
}

bool IsRunningAsSystemWith(HRESULT (*thread_user_sid)(std::wstring*),
                           HRESULT (*process_user_sid)(std::wstring*)) {
  std::wstring sid;
  if (FAILED(thread_user_sid(&sid)) && FAILED(process_user_sid(&sid))) return false;
  return ::lstrcmpiW(sid.c_str(), kLocalSystemSid) == 0;
}

bool IsRunningAsSystem() { return IsRunningAsSystemWith(GetThreadUserSid, GetProcessUserSid); }

HRESULT GetProcessUserSid(std::wstring* sid_text) {
  ScopedHandle token;
  if (!OpenOwnToken(TOKEN_QUERY, &token)) return HResultFromLastError();
  return TokenUserSid(token.Get(), sid_text);
}

HRESULT GetThreadUserSid(std::wstring* sid_text) {
  ScopedHandle token;
  if (!::OpenThreadToken(::GetCurrentThread(), TOKEN_READ, TRUE, token.Receive())) {
    return HResultFromLastError();
  }
  // *sid_text is written only once the SID text is there.
  return TokenUserSid(token.Get(), sid_text);
}

bool IsLowIntegrity() {
  if (!IsVistaOrWindows7()) return false;
  ScopedHandle token;
  if (!OpenOwnToken(TOKEN_QUERY | TOKEN_QUERY_SOURCE, &token)) return false;
  std::unique_ptr<uint8_t[]> data;
  if (FAILED(ReadTokenInformation(token.Get(), TokenIntegrityLevel, &data))) return false;
  ScopedLocalMemory<wchar_t> text;
  if (!::ConvertSidToStringSidW(reinterpret_cast<TOKEN_MANDATORY_LABEL*>(data.get())->Label.Sid,
                                text.Receive())) {
    return false;
  }
  return SameText(text.Get(), kLowIntegritySid);
}

bool IsVistaOrWindows7() {
  OSVERSIONINFOEXW info = {};
  info.dwOSVersionInfoSize = sizeof(info);
  if (!::GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&info))) return false;
  return info.dwPlatformId == VER_PLATFORM_WIN32_NT && info.dwMajorVersion == 6 &&
         (info.dwMinorVersion == 0 || info.dwMinorVersion == 1);
}

namespace {
ZORVAN_ZERO_INITIALIZED WtsApi g_wtsapi;
ZORVAN_ZERO_INITIALIZED bool g_wtsapi_loaded;
}  // namespace

const WtsApi& SystemWtsApi() {
  if (!g_wtsapi_loaded) {
    const HMODULE wtsapi = LoadSystemLibrary(L"wtsapi32.dll");
    WtsApi& a = g_wtsapi;
    // Windows 2000 lacks it (XP's kernel32 has it): looked up, so that the
    // loader does not refuse the program there; without it the session list
    // decides.
    a.get_active_console_session_id =
        GetKernel32EntryAs<decltype(a.get_active_console_session_id)>(
            "WTSGetActiveConsoleSessionId");
    a.query_session_information = GetProcAddressAs<decltype(a.query_session_information)>(
        wtsapi, "WTSQuerySessionInformationW");
    a.enumerate_sessions =
        GetProcAddressAs<decltype(a.enumerate_sessions)>(wtsapi, "WTSEnumerateSessionsW");
    a.free_memory = GetProcAddressAs<decltype(a.free_memory)>(wtsapi, "WTSFreeMemory");
    g_wtsapi_loaded = true;
  }
  return g_wtsapi;
}

DWORD GetActiveSessionIdWith(const WtsApi& api) {
  const DWORD console = api.get_active_console_session_id != nullptr
                            ? api.get_active_console_session_id()
                            : kNoSession;
  if (console != kNoSession && api.query_session_information != nullptr) {
    // The answer is one WTS_CONNECTSTATE_CLASS in a buffer typed as text.
    ScopedWtsMemory<wchar_t> answer(api.free_memory);
    DWORD bytes = 0;
    WTS_CONNECTSTATE_CLASS state = WTSDown;
    if (api.query_session_information(WTS_CURRENT_SERVER_HANDLE, console, WTSConnectState,
                                      answer.Receive(), &bytes) &&
        answer.Get() != nullptr && bytes >= sizeof(state)) {
      memcpy(&state, answer.Get(), sizeof(state));
      if (state == WTSActive) return console;
    }
  }

  if (api.enumerate_sessions == nullptr) return kNoSession;
  ScopedWtsMemory<WTS_SESSION_INFOW> sessions(api.free_memory);
  DWORD count = 0;
  if (!api.enumerate_sessions(WTS_CURRENT_SERVER_HANDLE, 0, 1, sessions.Receive(), &count) ||
      sessions.Get() == nullptr) {
    return kNoSession;
  }
  const WTS_SESSION_INFOW* list = sessions.Get();
  for (DWORD i = 0; i < count; ++i) {
    if (list[i].State == WTSActive) return list[i].SessionId;
  }
  return kNoSession;
}

DWORD GetActiveSessionId() { return GetActiveSessionIdWith(SystemWtsApi()); }

HRESULT FindExplorerProcesses(DWORD session, std::vector<DWORD>* pids) {
  pids->clear();
  const PsapiApi& psapi = Psapi();
  if (psapi.enum_processes == nullptr) return HResultFromLastError();
  DWORD all[kMaxProcesses];
  DWORD bytes = 0;
  if (!psapi.enum_processes(all, sizeof(all), &bytes)) return HResultFromLastError();
  const DWORD count = bytes / sizeof(DWORD);

  // Lets an administrator's process open processes of other users.
  EnableDebugPrivilege();

  // Both passes keep their ids at the front of `all`, in the listed order.
  const DWORD self = ::GetCurrentProcessId();
  DWORD explorers = 0;
  for (DWORD i = 0; i < count && i < kMaxProcesses; ++i) {
    if (all[i] == 0 || all[i] == self) continue;
    if (IsExplorerProcess(all[i])) all[explorers++] = all[i];
  }
  DWORD in_session = 0;
  for (DWORD i = 0; i < explorers; ++i) {
    DWORD pid_session = 0;
    if (::ProcessIdToSessionId(all[i], &pid_session) && pid_session == session) {
      all[in_session++] = all[i];
    }
  }
  std::vector<DWORD>(all, all + in_session).swap(*pids);
  return pids->empty() ? kNotFound : S_OK;
}

bool IsExplorerProcess(DWORD pid) {
  const PsapiApi& psapi = Psapi();
  ScopedHandle process(::OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid));
  if (!process) return false;

  // Buffers one character longer than the size given to the calls: XP leaves
  // a truncated name without its terminator.
  wchar_t path[MAX_PATH + 1] = {};
  HMODULE module = nullptr;
  DWORD needed = 0;
  std::wstring drive_path;
  const wchar_t* image = path;
  if (psapi.enum_process_modules != nullptr &&
      psapi.enum_process_modules(process.Get(), &module, sizeof(module), &needed)) {
    // The first module is the executable.
    if (needed < sizeof(module) || psapi.get_module_file_name_ex == nullptr) return false;
    if (psapi.get_module_file_name_ex(process.Get(), module, path, MAX_PATH) == 0) return false;
  } else {
    if (!IsCurrentProcessWow64()) return false;
    if (psapi.get_process_image_file_name == nullptr ||
        psapi.get_process_image_file_name(process.Get(), path, MAX_PATH) == 0) {
      return false;
    }
    if (FAILED(DevicePathToDrivePath(path, &drive_path))) return false;
    image = drive_path.c_str();
  }
  return IsExplorerImagePath(image);
}

HRESULT DevicePathToDrivePath(const wchar_t* device_path, std::wstring* path) {
  wchar_t drives[MAX_PATH + 1] = {};
  const DWORD length = ::GetLogicalDriveStringsW(MAX_PATH, drives);
  if (length == 0) return HResultFromLastError();
  // A list longer than the buffer is not copied: no drive is listed.
  if (length > MAX_PATH) return kInvalidDrive;

  // The list is "C:\", NUL, "D:\", NUL, ..., NUL.
  for (const wchar_t* root = drives; *root != L'\0'; root += wcslen(root) + 1) {
    const wchar_t device_name[3] = {root[0], root[1], L'\0'};
    wchar_t target[MAX_PATH + 1] = {};
    if (::QueryDosDeviceW(device_name, target, MAX_PATH) == 0) continue;
    const size_t target_length = wcslen(target);
    // Only the target's length is compared: \Device\HarddiskVolume1 also
    // begins \Device\HarddiskVolume10\x.
    if (_wcsnicmp(device_path, target, target_length) == 0) {
      path->assign(device_name);
      path->append(device_path + target_length);
      return S_OK;
    }
  }
  return kInvalidDrive;
}

HRESULT EnableDebugPrivilege() {
  ScopedHandle token;
  if (!OpenOwnToken(TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return HResultFromLastError();
  TOKEN_PRIVILEGES privileges = {};
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  if (!::LookupPrivilegeValueW(nullptr, SE_DEBUG_NAME, &privileges.Privileges[0].Luid)) {
    return HResultFromLastError();
  }
  // Succeeds (with ERROR_NOT_ALL_ASSIGNED) when the token lacks the privilege.
  if (!::AdjustTokenPrivileges(token.Get(), FALSE, &privileges, 0, nullptr, nullptr)) {
    return HResultFromLastError();
  }
  return S_OK;
}

HRESULT DuplicatePrimaryToken(DWORD pid, HANDLE* token) {
  *token = nullptr;
  ScopedHandle process(::OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_DUP_HANDLE, TRUE, pid));
  if (!process) return HResultFromLastError();
  ScopedHandle process_token;
  if (!::OpenProcessToken(process.Get(), TOKEN_QUERY | TOKEN_DUPLICATE,
                          process_token.Receive())) {
    return HResultFromLastError();
  }
  if (!::DuplicateTokenEx(process_token.Get(),
                          TOKEN_QUERY | TOKEN_IMPERSONATE | TOKEN_DUPLICATE | TOKEN_ASSIGN_PRIMARY,
                          nullptr, SecurityImpersonation, TokenPrimary, token)) {
    *token = nullptr;
    return HResultFromLastError();
  }
  return S_OK;
}

HRESULT GetLoggedOnUserTokenWith(const LoggedOnUserOps& ops, HANDLE* token) {
  *token = nullptr;
  bool is_system = false;
  HRESULT hr = ops.is_local_system(&is_system);
  if (FAILED(hr)) return hr;
  std::vector<DWORD> pids;
  hr = ops.find_explorer_processes(ops.get_active_session_id(), &pids);
  if (FAILED(hr)) return hr;
  if (pids.empty()) return kNotFound;
  HANDLE duplicate = nullptr;
  hr = ops.duplicate_primary_token(pids.front(), &duplicate);
  if (FAILED(hr)) {
    if (duplicate != nullptr) ::CloseHandle(duplicate);
    return hr;
  }
  *token = duplicate;
  return S_OK;
}

HRESULT GetLoggedOnUserToken(HANDLE* token) {
  static const LoggedOnUserOps kSystemOps = {IsLocalSystem, GetActiveSessionId,
                                             FindExplorerProcesses, DuplicatePrimaryToken};
  return GetLoggedOnUserTokenWith(kSystemOps, token);
}

ScopedImpersonation::ScopedImpersonation(HANDLE token) : code_(0xFFFFFFFF) {
  if (token == nullptr) {
    code_ = ERROR_INVALID_HANDLE;
    return;
  }
  if (::ImpersonateLoggedOnUser(token)) {
    code_ = 0;
    return;
  }
  code_ = ::GetLastError();
  // A failure must never read as success, or the scope would revert an
  // impersonation that an outer scope began.
  if (code_ == 0) code_ = ERROR_CANNOT_IMPERSONATE;
}

ScopedImpersonation::~ScopedImpersonation() {
  if (code_ == 0) ::RevertToSelf();
}
