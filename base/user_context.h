// Who the process and the calling thread run as, the interactive user's
// session and shell process, a primary token for that user, and impersonation
// of a token for the length of a scope.
#ifndef ZORVAN_BASE_USER_CONTEXT_H_
#define ZORVAN_BASE_USER_CONTEXT_H_

#include <windows.h>

#include <string>
#include <vector>

// SID texts as ConvertSidToStringSidW writes them.
extern const wchar_t kLocalSystemSid[];       // "S-1-5-18"
extern const wchar_t kLowIntegritySid[];      // "S-1-16-4096"

// Session id meaning "no session".
constexpr DWORD kNoSession = 0xFFFFFFFF;

// Whether the process token's user is LocalSystem.
HRESULT IsLocalSystem(bool* is_system);

// Whether the calling thread (or, when it has no token, the process) runs as
// LocalSystem. False when it cannot find out.
bool IsRunningAsSystem();

// SID text of the process token's user. A null sid_text only checks that the
// user can be read.
HRESULT GetProcessUserSid(std::wstring* sid_text);

// SID text of the user of the calling thread's impersonation token. Fails when
// the thread does not impersonate.
HRESULT GetThreadUserSid(std::wstring* sid_text);

// Whether the process runs at low integrity. Only asked on Windows 6.0 and
// 6.1; false on every other version and when it cannot find out.
bool IsLowIntegrity();

// Whether Windows reports version 6.0 or 6.1 (Vista, Windows 7).
bool IsVistaOrWindows7();

// The interactive user's session: the console session when it is active, else
// the first active session listed; kNoSession when there is none.
DWORD GetActiveSessionId();

// Ids of the processes in `session` whose image is EXPLORER.EXE, in the order
// the system lists processes; never the current process. 0x80070490 when none
// is found.
HRESULT FindExplorerProcesses(DWORD session, std::vector<DWORD>* pids);

// Whether the image of process `pid` is named EXPLORER.EXE (any case). False
// when the process cannot be opened or asked.
bool IsExplorerProcess(DWORD pid);

// Turns a device path such as \Device\HarddiskVolume1\x into a drive path
// (C:\x) using the first drive whose device target begins the path.
// 0x8007000F when no drive matches.
HRESULT DevicePathToDrivePath(const wchar_t* device_path, std::wstring* path);

// Enables SeDebugPrivilege in the process token (success also when the token
// lacks the privilege).
HRESULT EnableDebugPrivilege();

// A primary token copied from process `pid`. The caller owns *token.
HRESULT DuplicatePrimaryToken(DWORD pid, HANDLE* token);

// The primary token of the interactive user, copied from that user's
// EXPLORER.EXE. *token is null unless S_OK is returned; the caller owns it.
HRESULT GetLoggedOnUserToken(HANDLE* token);

// Impersonates `token` on the calling thread for the life of the scope and
// reverts on every path out of it. Never fails: when impersonation could not
// begin, the thread goes on as itself and nothing is reverted.
class ScopedImpersonation {
 public:
  explicit ScopedImpersonation(HANDLE token);
  ~ScopedImpersonation();
  ScopedImpersonation(const ScopedImpersonation&) = delete;
  ScopedImpersonation& operator=(const ScopedImpersonation&) = delete;

  // 0: the thread impersonates; ERROR_INVALID_HANDLE (6): no token was given;
  // any other value: the error of ImpersonateLoggedOnUser.
  DWORD ImpersonationCode() const { return code_; }

 private:
  DWORD code_;
};

#endif  // ZORVAN_BASE_USER_CONTEXT_H_
