#include "base/user_context.h"

#include <gtest/gtest.h>
#include <psapi.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/reg_key.h"
#include "base/scoped_handle.h"
#include "testing/test_process.h"
#include "base/user_context_seams.h"

namespace {

constexpr HRESULT kNotFound = static_cast<HRESULT>(0x80070490);
constexpr HRESULT kInvalidDrive = static_cast<HRESULT>(0x8007000F);
constexpr HRESULT kNoToken = static_cast<HRESULT>(0x800703F0);  // ERROR_NO_TOKEN

bool Contains(const std::vector<DWORD>& pids, DWORD pid) {
  return std::find(pids.begin(), pids.end(), pid) != pids.end();
}

bool ThreadHasToken() {
  ScopedHandle token;
  return ::OpenThreadToken(::GetCurrentThread(), TOKEN_QUERY, TRUE, token.Receive()) != FALSE;
}

DWORD OwnSession() {
  DWORD session = kNoSession;
  ::ProcessIdToSessionId(::GetCurrentProcessId(), &session);
  return session;
}

// Reverts an impersonation that the test began itself.
struct RevertAtEnd {
  ~RevertAtEnd() { ::RevertToSelf(); }
};

TEST(UserContext, ProcessUserIsAnOrdinaryUser) {
  std::wstring sid;
  ASSERT_EQ(S_OK, GetProcessUserSid(&sid));
  EXPECT_EQ(0u, sid.find(L"S-1-5-")) << sid;
  EXPECT_NE(kLocalSystemSid, sid);
  EXPECT_EQ(S_OK, GetProcessUserSid(nullptr));

  bool is_system = true;
  EXPECT_EQ(S_OK, IsLocalSystem(&is_system));
  EXPECT_FALSE(is_system);
  EXPECT_FALSE(IsRunningAsSystem());
  EXPECT_FALSE(IsLowIntegrity());
  EXPECT_EQ(S_OK, EnableDebugPrivilege());
}

TEST(UserContext, ThreadUserSidNeedsAnImpersonatingThread) {
  std::wstring sid = L"left over";
  EXPECT_EQ(kNoToken, GetThreadUserSid(&sid));
  EXPECT_EQ(L"left over", sid);

  ASSERT_TRUE(::ImpersonateSelf(SecurityImpersonation));
  RevertAtEnd revert;
  std::wstring process_sid;
  ASSERT_EQ(S_OK, GetProcessUserSid(&process_sid));
  EXPECT_EQ(S_OK, GetThreadUserSid(&sid));
  EXPECT_EQ(process_sid, sid);
  EXPECT_FALSE(IsRunningAsSystem());
}

// The LocalSystem answers that Wine cannot give, through the SID readers.
HRESULT FailNoToken(std::wstring*) { return kNoToken; }
HRESULT SystemSid(std::wstring* sid) { *sid = L"S-1-5-18"; return S_OK; }
HRESULT LowerCaseSystemSid(std::wstring* sid) { *sid = L"s-1-5-18"; return S_OK; }
HRESULT UserSid(std::wstring* sid) { *sid = L"S-1-5-21-1-2-3-1000"; return S_OK; }

TEST(UserContext, RunningAsSystemAsksTheThreadBeforeTheProcess) {
  struct Case {
    const char* what;
    HRESULT (*thread_sid)(std::wstring*);
    HRESULT (*process_sid)(std::wstring*);
    bool is_system;
  };
  const Case cases[] = {
      {"not impersonating, LocalSystem process", FailNoToken, SystemSid, true},
      {"SID compared without regard to case", FailNoToken, LowerCaseSystemSid, true},
      {"impersonating a user in a LocalSystem process", UserSid, SystemSid, false},
      {"impersonating LocalSystem", SystemSid, UserSid, true},
      {"ordinary process", FailNoToken, UserSid, false},
      {"nothing readable", FailNoToken, FailNoToken, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.is_system, IsRunningAsSystemWith(c.thread_sid, c.process_sid)) << c.what;
  }
}

// Sets the Windows version that Wine reports to programs of one file name.
class WineVersionForProgram {
 public:
  WineVersionForProgram(const std::wstring& exe_name, const wchar_t* version)
      : key_(L"HKCU\\Software\\Wine\\AppDefaults\\" + exe_name) {
    RegKey key;
    std::wstring subkey = key_;
    const HKEY root = RegKey::GetRootKey(&subkey);
    if (SUCCEEDED(key.Create(root, subkey.c_str()))) {
      ::RegSetValueExW(key.Key(), L"Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(version),
                       static_cast<DWORD>((wcslen(version) + 1) * sizeof(wchar_t)));
    }
  }
  ~WineVersionForProgram() {
    std::wstring subkey = key_;
    ::RegDeleteTreeW(RegKey::GetRootKey(&subkey), subkey.c_str());
  }

 private:
  std::wstring key_;
};

TEST(UserContext, VersionChecksFollowTheReportedWindowsVersion) {
  // Wine reports 6.1 unless told otherwise.
  EXPECT_TRUE(IsVistaOrWindows7());

  struct Case {
    const wchar_t* wine_version;
    DWORD bits;  // see base_test_helper's "version"
  };
  const Case cases[] = {
      {L"winxp", 8},       // 5.1: CreateMutexW
      {L"vista", 1 | 2 | 8},
      {L"win7", 1 | 2 | 8},
      {L"win8", 8},        // 6.2: not recognised, CreateMutexW
      {L"win10", 8},
  };
  ScratchFolder folder;
  for (const Case& c : cases) {
    const std::wstring exe_name = UniqueName(L"version") + L".exe";
    const std::wstring program = folder.CopyHelper(L"v", exe_name);
    ASSERT_FALSE(program.empty());
    WineVersionForProgram version(exe_name, c.wine_version);
    EXPECT_EQ(c.bits, RunProgram(program, L"version")) << c.wine_version;
  }
}

// A copy of a helper under another name, and whether the shell lookup must
// take it for the user's shell.
struct ShellCase {
  const wchar_t* sub_folder;
  const wchar_t* file_name;
  bool is_explorer;
};

TEST(UserContext, FindsShellProcessesByImageNameInTheSession) {
  ScratchFolder folder;
  const std::wstring event_name = UniqueName(L"zorvan_release_helpers");
  ScopedHandle release(::CreateEventW(nullptr, TRUE, FALSE, event_name.c_str()));
  ASSERT_TRUE(release);

  const ShellCase cases[] = {
      {L"upper", L"EXPLORER.EXE", true},
      {L"mixed", L"Explorer.Exe", true},
      {L"bak", L"explorer.exe.bak", false},
      {L"prefixed", L"iexplorer.exe", false},
  };
  Program helpers[sizeof(cases) / sizeof(cases[0])];
  for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
    const std::wstring program = folder.CopyHelper(cases[i].sub_folder, cases[i].file_name);
    ASSERT_FALSE(program.empty()) << cases[i].file_name;
    ASSERT_TRUE(helpers[i].Start(program, L"wait " + event_name)) << cases[i].file_name;
  }

  std::vector<DWORD> pids;
  ASSERT_EQ(S_OK, FindExplorerProcesses(OwnSession(), &pids));
  EXPECT_FALSE(Contains(pids, ::GetCurrentProcessId()));
  for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
    // Wine may run its own explorer.exe in the session as well.
    EXPECT_EQ(cases[i].is_explorer, Contains(pids, helpers[i].pid())) << cases[i].file_name;
    EXPECT_EQ(cases[i].is_explorer, IsExplorerProcess(helpers[i].pid())) << cases[i].file_name;
  }
  EXPECT_FALSE(IsExplorerProcess(::GetCurrentProcessId()));
  EXPECT_FALSE(IsExplorerProcess(0));

  // Other sessions, "no session" among them, have none of them.
  for (DWORD session : {kNoSession, OwnSession() + 1}) {
    pids.assign(3, 1);
    EXPECT_EQ(kNotFound, FindExplorerProcesses(session, &pids)) << session;
    EXPECT_TRUE(pids.empty());
  }

  // A primary token copied from a shell process.
  HANDLE raw_token = nullptr;
  ASSERT_EQ(S_OK, DuplicatePrimaryToken(helpers[0].pid(), &raw_token));
  ScopedHandle token(raw_token);
  TOKEN_TYPE type = TokenImpersonation;
  DWORD size = 0;
  ASSERT_TRUE(::GetTokenInformation(token.Get(), TokenType, &type, sizeof(type), &size));
  EXPECT_EQ(TokenPrimary, type);

  ::SetEvent(release.Get());
  for (Program& helper : helpers) EXPECT_EQ(0u, helper.WaitForExit());
}

// On a 64-bit Windows the stub is a 32-bit process under WOW64, and the
// user's shell is a 64-bit EXPLORER.EXE whose modules a 32-bit process cannot
// list: the shell is then recognised by its image file name, a device path
// mapped back to a drive. Runs in the ctest entry base_test_under_wow64: the
// i686 build in a 64-bit prefix, with ZORVAN_WOW64_HELPER naming the x86_64
// build's helper, which stands in for the 64-bit shell.
TEST(UserContext, FindsA64BitShellFromAWow64Process) {
  wchar_t helper_64[MAX_PATH] = {};
  if (!::GetEnvironmentVariableW(L"ZORVAN_WOW64_HELPER", helper_64, MAX_PATH)) {
    GTEST_SKIP() << "runs in the ctest entry base_test_under_wow64";
  }
  BOOL is_wow64 = FALSE;
  ASSERT_TRUE(::IsWow64Process(::GetCurrentProcess(), &is_wow64));
  ASSERT_TRUE(is_wow64) << "this run must be a 32-bit process under WOW64";

  ScratchFolder folder;
  const std::wstring event_name = UniqueName(L"zorvan_release_64");
  ScopedHandle release(::CreateEventW(nullptr, TRUE, FALSE, event_name.c_str()));
  ASSERT_TRUE(release);
  const ShellCase cases[] = {{L"shell", L"EXPLORER.EXE", true}, {L"other", L"iexplorer.exe", false}};
  Program helpers[2];
  for (size_t i = 0; i < 2; ++i) {
    const std::wstring program =
        folder.CopyHelper(cases[i].sub_folder, cases[i].file_name, helper_64);
    ASSERT_FALSE(program.empty()) << cases[i].file_name;
    ASSERT_TRUE(helpers[i].Start(program, L"wait " + event_name)) << cases[i].file_name;
  }

  // The first way, listing the process's modules, is closed to this process
  // for a 64-bit one, so the answer below comes from the image file name.
  ScopedHandle shell(
      ::OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, helpers[0].pid()));
  ASSERT_TRUE(shell);
  HMODULE module = nullptr;
  DWORD needed = 0;
  EXPECT_FALSE(::EnumProcessModules(shell.Get(), &module, sizeof(module), &needed))
      << "a 32-bit process listed a 64-bit process's modules";

  std::vector<DWORD> pids;
  ASSERT_EQ(S_OK, FindExplorerProcesses(OwnSession(), &pids));
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(cases[i].is_explorer, IsExplorerProcess(helpers[i].pid())) << cases[i].file_name;
    EXPECT_EQ(cases[i].is_explorer, Contains(pids, helpers[i].pid())) << cases[i].file_name;
  }
  ::SetEvent(release.Get());
  for (Program& helper : helpers) EXPECT_EQ(0u, helper.WaitForExit());
}

TEST(UserContext, TheCurrentProcessIsNeverAmongTheShellProcesses) {
  ScratchFolder folder;
  const std::wstring program = folder.CopyHelper(L"self", L"EXPLORER.EXE");
  ASSERT_FALSE(program.empty());
  // Bit 1: it knows its own image is EXPLORER.EXE; bit 2 would be its own id
  // in the result.
  EXPECT_EQ(1u, RunProgram(program, L"self-explorer"));
}

// Sets WINEDLLOVERRIDES for the processes this one starts, and restores it.
class DllOverridesForChildren {
 public:
  explicit DllOverridesForChildren(const std::wstring& overrides) {
    wchar_t old[1024] = {};
    had_old_ = ::GetEnvironmentVariableW(L"WINEDLLOVERRIDES", old, 1024) != 0;
    old_ = old;
    const std::wstring value = had_old_ ? old_ + L";" + overrides : overrides;
    ::SetEnvironmentVariableW(L"WINEDLLOVERRIDES", value.c_str());
  }
  ~DllOverridesForChildren() {
    ::SetEnvironmentVariableW(L"WINEDLLOVERRIDES", had_old_ ? old_.c_str() : nullptr);
  }

 private:
  bool had_old_;
  std::wstring old_;
};

TEST(SystemLibraries, PlantedCopiesBesideTheProgramAreNotLoaded) {
  ScratchFolder folder;
  const std::wstring program = folder.CopyHelper(L"planted", L"setup.exe");
  ASSERT_FALSE(program.empty());
  const std::wstring planted = TestProgramFolder() + L"base_test_planted.dll";
  for (const wchar_t* dll : {L"psapi.dll", L"wtsapi32.dll"}) {
    ASSERT_TRUE(::CopyFileW(planted.c_str(), (folder.path() + L"planted\\" + dll).c_str(), FALSE));
  }
  // Wine prefers its built-in DLLs; "native first" makes it behave as Windows
  // does for DLLs outside the KnownDLLs.
  DllOverridesForChildren overrides(L"psapi,wtsapi32=n,b");
  // A load by bare name would take the planted copy ...
  EXPECT_EQ(0u, RunProgram(program, L"load-bare psapi.dll"));
  EXPECT_EQ(0u, RunProgram(program, L"load-bare wtsapi32.dll"));
  // ... the program's own loads take the system's.
  EXPECT_EQ(0u, RunProgram(program, L"system-dlls"));
}

TEST(UserContext, DuplicatePrimaryTokenFailsForAProcessThatIsGone) {
  HANDLE token = reinterpret_cast<HANDLE>(1);
  EXPECT_TRUE(FAILED(DuplicatePrimaryToken(0xFFFFFFF0, &token)));
  EXPECT_EQ(nullptr, token);
}

TEST(UserContext, MapsDevicePathsToDrivePathsAsQueryDosDeviceAnswers) {
  wchar_t drives[MAX_PATH + 1] = {};
  ASSERT_NE(0u, ::GetLogicalDriveStringsW(MAX_PATH, drives));
  // The first drive that has a device target decides every path that begins
  // with that target.
  std::wstring device_name;
  wchar_t target[MAX_PATH + 1] = {};
  for (const wchar_t* root = drives; *root != L'\0' && device_name.empty();
       root += wcslen(root) + 1) {
    const wchar_t name[3] = {root[0], root[1], L'\0'};
    if (::QueryDosDeviceW(name, target, MAX_PATH) != 0) device_name = name;
  }
  ASSERT_FALSE(device_name.empty());
  const std::wstring device = target;
  std::wstring lower = device;
  for (wchar_t& c : lower) c = towlower(c);

  struct Case {
    std::wstring device_path;
    HRESULT result;
    std::wstring path;
  };
  const Case cases[] = {
      {device + L"\\Windows\\explorer.exe", S_OK, device_name + L"\\Windows\\explorer.exe"},
      {lower + L"\\x", S_OK, device_name + L"\\x"},
      {device, S_OK, device_name},
      // Only the target's length is compared: Volume10 goes to Volume1's drive.
      {device + L"0\\x", S_OK, device_name + L"0\\x"},
      {L"\\Device\\Zorvan\\NoSuchVolume\\x", kInvalidDrive, L"unchanged"},
      {L"", kInvalidDrive, L"unchanged"},
  };
  for (const Case& c : cases) {
    std::wstring path = L"unchanged";
    EXPECT_EQ(c.result, DevicePathToDrivePath(c.device_path.c_str(), &path)) << c.device_path;
    EXPECT_EQ(c.path, path) << c.device_path;
  }
}

TEST(ScopedImpersonation, ImpersonatesATokenForTheScopeOnly) {
  HANDLE raw_token = nullptr;
  ASSERT_EQ(S_OK, DuplicatePrimaryToken(::GetCurrentProcessId(), &raw_token));
  ScopedHandle token(raw_token);
  ASSERT_FALSE(ThreadHasToken());
  {
    ScopedImpersonation impersonation(token.Get());
    EXPECT_EQ(0u, impersonation.ImpersonationCode());
    std::wstring sid;
    EXPECT_EQ(S_OK, GetThreadUserSid(&sid));
  }
  EXPECT_FALSE(ThreadHasToken());
}

TEST(ScopedImpersonation, WithoutATokenRecordsInvalidHandleAndRevertsNothing) {
  // An outer impersonation shows whether the scope reverted.
  ASSERT_TRUE(::ImpersonateSelf(SecurityImpersonation));
  RevertAtEnd revert;
  {
    ScopedImpersonation impersonation(nullptr);
    EXPECT_EQ(DWORD{ERROR_INVALID_HANDLE}, impersonation.ImpersonationCode());
  }
  EXPECT_TRUE(ThreadHasToken());

  // A handle that is no token: the call fails and nothing is reverted either.
  ScopedHandle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  {
    ScopedImpersonation impersonation(event.Get());
    EXPECT_NE(0u, impersonation.ImpersonationCode());
  }
  EXPECT_TRUE(ThreadHasToken());
}

// Terminal-services fakes: a scripted console session and session list, with
// every allocation counted so that each one is seen freed.
struct FakeWts {
  DWORD console = kNoSession;
  bool query_fails = false;
  WTS_CONNECTSTATE_CLASS console_state = WTSActive;
  bool enumerate_fails = false;
  std::vector<WTS_SESSION_INFOW> sessions;
  DWORD console_bytes = sizeof(WTS_CONNECTSTATE_CLASS);  // size of the state answer
  int allocations = 0;
  int frees = 0;
};
FakeWts g_wts;

// A copy of `bytes` bytes (at least one) in memory that FakeFree releases.
void* FakeAllocate(const void* data, size_t bytes) {
  void* memory = ::operator new[](bytes + 1);
  if (bytes != 0) memcpy(memory, data, bytes);
  ++g_wts.allocations;
  return memory;
}

DWORD WINAPI FakeConsole() { return g_wts.console; }

BOOL WINAPI FakeQuery(HANDLE, DWORD session, WTS_INFO_CLASS info, LPWSTR* buffer, DWORD* bytes) {
  if (g_wts.query_fails || session != g_wts.console || info != WTSConnectState) return FALSE;
  *buffer = static_cast<LPWSTR>(FakeAllocate(&g_wts.console_state, g_wts.console_bytes));
  *bytes = g_wts.console_bytes;
  return TRUE;
}

BOOL WINAPI FakeEnumerate(HANDLE, DWORD reserved, DWORD version, WTS_SESSION_INFOW** sessions,
                          DWORD* count) {
  if (g_wts.enumerate_fails || reserved != 0 || version != 1) return FALSE;
  *sessions = static_cast<WTS_SESSION_INFOW*>(FakeAllocate(
      g_wts.sessions.data(), g_wts.sessions.size() * sizeof(WTS_SESSION_INFOW)));
  *count = static_cast<DWORD>(g_wts.sessions.size());
  return TRUE;
}

void WINAPI FakeFree(void* memory) {
  ++g_wts.frees;
  ::operator delete[](memory);
}

WTS_SESSION_INFOW Session(DWORD id, WTS_CONNECTSTATE_CLASS state) {
  WTS_SESSION_INFOW info = {};
  info.SessionId = id;
  info.State = state;
  return info;
}

TEST(ActiveSession, PrefersTheActiveConsoleThenTheFirstActiveSession) {
  struct Case {
    const char* what;
    FakeWts wts;
    DWORD expected;
  };
  const Case cases[] = {
      {"active console", {1, false, WTSActive, false, {Session(2, WTSActive)}}, 1},
      {"console disconnected, remote session active",
       {1, false, WTSDisconnected, false,
        {Session(0, WTSDisconnected), Session(1, WTSDisconnected), Session(3, WTSActive),
         Session(4, WTSActive)}},
       3},
      {"no console session",
       {kNoSession, false, WTSActive, false, {Session(5, WTSActive)}}, 5},
      {"console state unreadable", {1, true, WTSActive, false, {Session(6, WTSActive)}}, 6},
      {"no session active",
       {1, false, WTSConnected, false, {Session(0, WTSListen), Session(1, WTSConnected)}},
       kNoSession},
      {"enumeration fails", {kNoSession, false, WTSActive, true, {}}, kNoSession},
      {"empty list", {kNoSession, false, WTSActive, false, {}}, kNoSession},
  };
  const WtsApi api = {FakeConsole, FakeQuery, FakeEnumerate, FakeFree};
  for (const Case& c : cases) {
    g_wts = c.wts;
    EXPECT_EQ(c.expected, GetActiveSessionIdWith(api)) << c.what;
    EXPECT_EQ(g_wts.allocations, g_wts.frees) << c.what;
  }
  // An answer too short to hold a state is not read: the session list decides.
  g_wts = FakeWts{1, false, WTSActive, false, {Session(7, WTSActive)}};
  g_wts.console_bytes = 2;
  EXPECT_EQ(7u, GetActiveSessionIdWith(api));
  EXPECT_EQ(g_wts.allocations, g_wts.frees);
  // Without the terminal-services DLL nothing can be asked.
  EXPECT_EQ(kNoSession, GetActiveSessionIdWith(WtsApi{FakeConsole, nullptr, nullptr, nullptr}));
}

TEST(ActiveSession, WithoutTheConsoleCallTheSessionListDecides) {
  // Windows 2000's kernel32 lacks WTSGetActiveConsoleSessionId: the console
  // is never asked about, however active it is, and the first active session
  // of the list is the answer.
  const WtsApi api = {nullptr, FakeQuery, FakeEnumerate, FakeFree};
  g_wts = FakeWts{1, false, WTSActive, false,
                  {Session(0, WTSDisconnected), Session(4, WTSActive), Session(1, WTSActive)}};
  EXPECT_EQ(4u, GetActiveSessionIdWith(api));
  EXPECT_EQ(1, g_wts.allocations);  // the session list only
  EXPECT_EQ(g_wts.allocations, g_wts.frees);
  g_wts = FakeWts{1, false, WTSActive, false, {Session(0, WTSListen)}};
  EXPECT_EQ(kNoSession, GetActiveSessionIdWith(api));
  EXPECT_EQ(g_wts.allocations, g_wts.frees);
}

TEST(ActiveSession, TheConsoleCallIsLookedUpInKernel32) {
  // Looked up at run time (it is not a static import of the stub); Wine's
  // kernel32, like XP's, has it, and it answers as the call itself does.
  const WtsApi& api = SystemWtsApi();
  ASSERT_NE(nullptr, api.get_active_console_session_id);
  EXPECT_EQ(::WTSGetActiveConsoleSessionId(), api.get_active_console_session_id());
}

TEST(ActiveSession, TheSystemAnswerIsThisSessionOrNone) {
  // Wine (measured) fails the connect-state query of the console session and
  // lists no sessions, so it answers "no session"; Windows answers the
  // session of the logged-on user.
  const DWORD session = GetActiveSessionId();
  EXPECT_TRUE(session == OwnSession() || session == kNoSession) << session;

  HANDLE token = reinterpret_cast<HANDLE>(1);
  const HRESULT hr = GetLoggedOnUserToken(&token);
  ScopedHandle owned(token);
  if (session == kNoSession) {
    EXPECT_EQ(kNotFound, hr);
    EXPECT_EQ(nullptr, token);
  } else {
    EXPECT_EQ(SUCCEEDED(hr), token != nullptr);
  }
}

// GetLoggedOnUserToken's steps, for the LocalSystem process Wine cannot run.
struct FakeLoggedOnUser {
  HRESULT is_local_system = S_OK;
  DWORD session = 1;
  DWORD searched_session = 0;
  std::vector<DWORD> pids;
  HRESULT find_result = S_OK;
  HRESULT duplicate_result = S_OK;
  std::vector<DWORD> duplicated;
};
FakeLoggedOnUser g_user;

HRESULT FakeIsLocalSystem(bool* is_system) {
  *is_system = true;
  return g_user.is_local_system;
}
DWORD FakeSession() { return g_user.session; }
HRESULT FakeFind(DWORD session, std::vector<DWORD>* pids) {
  g_user.searched_session = session;
  *pids = g_user.pids;
  return g_user.find_result;
}
HRESULT FakeDuplicate(DWORD pid, HANDLE* token) {
  g_user.duplicated.push_back(pid);
  if (FAILED(g_user.duplicate_result)) return g_user.duplicate_result;
  *token = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);  // stands in for a token
  return S_OK;
}

TEST(LoggedOnUserToken, CopiesTheFirstShellProcessOfTheActiveSession) {
  const LoggedOnUserOps fake = {FakeIsLocalSystem, FakeSession, FakeFind, FakeDuplicate};
  g_user = FakeLoggedOnUser();
  g_user.session = 2;
  g_user.pids = {40, 30};
  HANDLE token = nullptr;
  EXPECT_EQ(S_OK, GetLoggedOnUserTokenWith(fake, &token));
  ScopedHandle owned(token);
  EXPECT_NE(nullptr, token);
  EXPECT_EQ(2u, g_user.searched_session);
  EXPECT_EQ(std::vector<DWORD>{40}, g_user.duplicated);

  struct Case {
    const char* what;
    HRESULT is_local_system;
    HRESULT find_result;
    HRESULT duplicate_result;
    HRESULT expected;
  };
  const Case failures[] = {
      {"token of the process unreadable", E_ACCESSDENIED, S_OK, S_OK, E_ACCESSDENIED},
      {"no shell process", S_OK, kNotFound, S_OK, kNotFound},
      {"shell process cannot be opened", S_OK, S_OK, E_ACCESSDENIED, E_ACCESSDENIED},
  };
  for (const Case& c : failures) {
    g_user = FakeLoggedOnUser();
    g_user.pids = {40};
    g_user.is_local_system = c.is_local_system;
    g_user.find_result = c.find_result;
    g_user.duplicate_result = c.duplicate_result;
    token = reinterpret_cast<HANDLE>(1);
    EXPECT_EQ(c.expected, GetLoggedOnUserTokenWith(fake, &token)) << c.what;
    EXPECT_EQ(nullptr, token) << c.what;
  }
}

TEST(LoggedOnUserToken, NoActiveSessionGivesNotFoundAndANullToken) {
  // A LocalSystem process while no session is active: the real search finds
  // no process in "no session", and the null token impersonates nothing.
  const LoggedOnUserOps ops = {FakeIsLocalSystem, [] { return kNoSession; },
                               FindExplorerProcesses, FakeDuplicate};
  g_user = FakeLoggedOnUser();
  HANDLE token = reinterpret_cast<HANDLE>(1);
  EXPECT_EQ(kNotFound, GetLoggedOnUserTokenWith(ops, &token));
  EXPECT_EQ(nullptr, token);
  EXPECT_TRUE(g_user.duplicated.empty());
  ScopedImpersonation impersonation(token);
  EXPECT_EQ(DWORD{ERROR_INVALID_HANDLE}, impersonation.ImpersonationCode());
  EXPECT_FALSE(ThreadHasToken());
}

}  // namespace
