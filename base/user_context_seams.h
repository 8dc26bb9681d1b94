// The parts of the user and session context whose inputs Wine cannot produce
// (LocalSystem, sessions that are not active), with the platform calls passed
// in. The product uses the wrappers in user_context.h, which pass the real
// calls; tests pass fakes.
#ifndef ZORVAN_BASE_USER_CONTEXT_SEAMS_H_
#define ZORVAN_BASE_USER_CONTEXT_SEAMS_H_

#include <windows.h>
#include <wtsapi32.h>

#include <string>
#include <vector>

// The terminal-services calls that GetActiveSessionId makes. A null entry
// counts as a failing call.
struct WtsApi {
  DWORD(WINAPI* get_active_console_session_id)();
  BOOL(WINAPI* query_session_information)(HANDLE server, DWORD session, WTS_INFO_CLASS info,
                                          LPWSTR* buffer, DWORD* bytes);
  BOOL(WINAPI* enumerate_sessions)(HANDLE server, DWORD reserved, DWORD version,
                                   WTS_SESSION_INFOW** sessions, DWORD* count);
  void(WINAPI* free_memory)(void* memory);
};

// The terminal-services calls of this system: WTSGetActiveConsoleSessionId
// looked up in kernel32 (null on Windows 2000, which lacks it), the rest from
// wtsapi32.dll loaded from the system directory on first use (null entries
// when it cannot be loaded).
const WtsApi& SystemWtsApi();

DWORD GetActiveSessionIdWith(const WtsApi& api);

// What GetLoggedOnUserToken builds on.
struct LoggedOnUserOps {
  HRESULT (*is_local_system)(bool* is_system);
  DWORD (*get_active_session_id)();
  HRESULT (*find_explorer_processes)(DWORD session, std::vector<DWORD>* pids);
  HRESULT (*duplicate_primary_token)(DWORD pid, HANDLE* token);
};

HRESULT GetLoggedOnUserTokenWith(const LoggedOnUserOps& ops, HANDLE* token);

// IsRunningAsSystem over the two SID readers.
bool IsRunningAsSystemWith(HRESULT (*thread_user_sid)(std::wstring* sid_text),
                           HRESULT (*process_user_sid)(std::wstring* sid_text));

#endif  // ZORVAN_BASE_USER_CONTEXT_SEAMS_H_
