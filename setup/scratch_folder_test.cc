// The scratch folder's own security, its creation, and its clean-up against
// the platform: a held file, read-only entries, doubtful paths.
#include "setup/scratch_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/scoped_handle.h"
#include "base/well_known_sid.h"
#include "testing/scratch_test_folder.h"

namespace {

std::wstring MakeFolder(const std::wstring& path) {
  EXPECT_TRUE(::CreateDirectoryW(path.c_str(), nullptr)) << path;
  return path;
}

void MakeFile(const std::wstring& path) {
  const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(INVALID_HANDLE_VALUE, file) << path;
  ::CloseHandle(file);
}

bool Exists(const std::wstring& path) {
  return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The process token's user and groups.
struct TokenSids {
  std::vector<BYTE> user_bytes;
  std::vector<BYTE> group_bytes;
  PSID user() { return reinterpret_cast<TOKEN_USER*>(user_bytes.data())->User.Sid; }
  TOKEN_GROUPS* groups() { return reinterpret_cast<TOKEN_GROUPS*>(group_bytes.data()); }
};

std::vector<BYTE> TokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS what) {
  DWORD size = 0;
  ::GetTokenInformation(token, what, nullptr, 0, &size);
  std::vector<BYTE> bytes(size);
  EXPECT_TRUE(::GetTokenInformation(token, what, bytes.data(), size, &size)) << ::GetLastError();
  return bytes;
}

// What AccessCheck grants `token` (an impersonation token) on the folder
// security, asked for everything it may have.
DWORD Granted(HANDLE token, PrivateFolderSecurity& security) {
  GENERIC_MAPPING mapping = {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE,
                             FILE_ALL_ACCESS};
  PRIVILEGE_SET privileges;
  DWORD privileges_size = sizeof(privileges);
  DWORD granted = 0;
  BOOL status = FALSE;
  EXPECT_TRUE(::AccessCheck(&security.descriptor, token, MAXIMUM_ALLOWED, &mapping, &privileges,
                            &privileges_size, &granted, &status))
      << ::GetLastError();
  return status ? granted : 0;
}

// For principals that the test machine has no token of (SYSTEM, another
// user): what the list grants a token whose enabled SIDs are `sids`, by the
// rules AccessCheck follows for a list of allow entries (each matching entry
// adds its rights; the owner may read and rewrite the list). Held to
// AccessCheck itself on every principal that the machine can model.
DWORD GrantedByEntries(PrivateFolderSecurity& security, const std::vector<PSID>& sids) {
  auto has = [&](PSID sid) {
    for (PSID s : sids) {
      if (::EqualSid(s, sid)) return true;
    }
    return false;
  };
  BOOL present = FALSE, defaulted = FALSE;
  ACL* acl = nullptr;
  EXPECT_TRUE(::GetSecurityDescriptorDacl(&security.descriptor, &present, &acl, &defaulted));
  DWORD granted = 0;
  for (DWORD i = 0; acl && i < acl->AceCount; ++i) {
    void* entry = nullptr;
    EXPECT_TRUE(::GetAce(acl, i, &entry));
    const auto* ace = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
    EXPECT_EQ(ACCESS_ALLOWED_ACE_TYPE, ace->Header.AceType);
    if (has(const_cast<DWORD*>(&ace->SidStart))) granted |= ace->Mask;
  }
  PSID owner = nullptr;
  EXPECT_TRUE(::GetSecurityDescriptorOwner(&security.descriptor, &owner, &defaulted));
  if (owner && has(owner)) granted |= READ_CONTROL | WRITE_DAC;
  return granted;
}

enum RunAs { kPlainUser, kElevated, kSystem };
const char* const kRunNames[] = {"a plain user's run", "an elevated run", "a run as SYSTEM"};

TEST(PrivateFolderSecurity, EachPrincipalGetsWhatTheRunAllows) {
  // The machine's tokens: the process's own and the same with Administrators
  // for denial only. Under Wine the process runs with an administrator's
  // elevated token; the second is that administrator's filtered token, and
  // as far as the list goes, a plain user. (Wine keeps no integrity level on
  // a restricted token, so its medium label is not modelled; the list alone
  // keeps the filtered token out.)
  ScopedHandle process, elevated, filtered_primary, filtered;
  ASSERT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_ALL_ACCESS, process.Receive()));
  ASSERT_TRUE(::DuplicateToken(process.Get(), SecurityImpersonation, elevated.Receive()));
  SID_AND_ATTRIBUTES administrators = {AsSid(kSidAdministrators), 0};
  ASSERT_TRUE(::CreateRestrictedToken(process.Get(), 0, 1, &administrators, 0, nullptr, 0, nullptr,
                                      filtered_primary.Receive()))
      << ::GetLastError();
  ASSERT_TRUE(::DuplicateToken(filtered_primary.Get(), SecurityImpersonation, filtered.Receive()));

  TokenSids token;
  token.user_bytes = TokenInformation(process.Get(), TokenUser);
  token.group_bytes = TokenInformation(process.Get(), TokenGroups);
  std::vector<PSID> elevated_sids = {token.user()}, filtered_sids = {token.user()};
  bool administrator = false;
  for (DWORD i = 0; i < token.groups()->GroupCount; ++i) {
    const SID_AND_ATTRIBUTES& group = token.groups()->Groups[i];
    if (!(group.Attributes & SE_GROUP_ENABLED)) continue;
    elevated_sids.push_back(group.Sid);
    if (::EqualSid(group.Sid, AsSid(kSidAdministrators))) {
      administrator = true;
    } else {
      filtered_sids.push_back(group.Sid);
    }
  }
  ASSERT_TRUE(administrator) << "the elevated rows need an administrator's token";

  DomainUserSid other_user;
  BYTE users_bytes[SECURITY_MAX_SID_SIZE];
  DWORD users_size = sizeof(users_bytes);
  ASSERT_TRUE(::CreateWellKnownSid(WinBuiltinUsersSid, nullptr, users_bytes, &users_size));
  const std::vector<PSID> system_sids = {AsSid(kSidLocalSystem), AsSid(kSidAdministrators),
                                         AsSid(kSidEveryone)};
  const std::vector<PSID> other_user_sids = {&other_user, users_bytes, AsSid(kSidEveryone)};

  constexpr DWORD kFull = FILE_ALL_ACCESS;
  struct Row {
    RunAs run;
    DWORD elevated, filtered, system, other_user;
  };
  const Row rows[] = {
      // The run's programs: its own user, elevated or not; a plain user's
      // and an administrator's run without UAC are alike.
      {kPlainUser, kFull, kFull, kFull, 0},
      // The same user's non-elevated programs stay out.
      {kElevated, kFull, 0, kFull, 0},
      {kSystem, kFull, 0, kFull, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(kRunNames[row.run]);
    PrivateFolderSecurity security;
    ASSERT_TRUE(BuildPrivateFolderSecurity(
        row.run == kSystem ? AsSid(kSidLocalSystem) : token.user(), row.run == kElevated,
        &security))
        << ::GetLastError();
    // The system gives a new folder the creator's primary group; AccessCheck
    // wants one.
    ASSERT_TRUE(::SetSecurityDescriptorGroup(&security.descriptor, token.user(), FALSE));

    // What Wine models, through AccessCheck itself.
    EXPECT_EQ(row.elevated, Granted(elevated.Get(), security)) << "the elevated administrator";
    EXPECT_EQ(row.filtered, Granted(filtered.Get(), security))
        << "the same user's filtered token, or a plain user";
    // The list's own rule agrees with AccessCheck there ...
    EXPECT_EQ(row.elevated, GrantedByEntries(security, elevated_sids));
    EXPECT_EQ(row.filtered, GrantedByEntries(security, filtered_sids));
    // ... and answers for the principals that have no token here.
    EXPECT_EQ(row.system, GrantedByEntries(security, system_sids)) << "SYSTEM";
    EXPECT_EQ(row.other_user, GrantedByEntries(security, other_user_sids)) << "another user";

    EXPECT_EQ(sizeof(SECURITY_ATTRIBUTES), security.attributes.nLength);
    EXPECT_EQ(&security.descriptor, security.attributes.lpSecurityDescriptor);
    EXPECT_FALSE(security.attributes.bInheritHandle);
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ASSERT_TRUE(::GetSecurityDescriptorControl(&security.descriptor, &control, &revision));
    EXPECT_TRUE(control & SE_DACL_PROTECTED) << "the parent's inheritable entries would be added";
    BOOL present = FALSE, defaulted = TRUE;
    ACL* acl = nullptr;
    ASSERT_TRUE(::GetSecurityDescriptorDacl(&security.descriptor, &present, &acl, &defaulted));
    ASSERT_TRUE(present && acl != nullptr) << "a null DACL lets everybody in";
    for (DWORD i = 0; i < acl->AceCount; ++i) {
      void* entry = nullptr;
      ASSERT_TRUE(::GetAce(acl, i, &entry));
      EXPECT_EQ(OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE,
                static_cast<ACE_HEADER*>(entry)->AceFlags)
          << "entry " << i << " must reach every file and folder below";
    }
  }
}

TEST(ReadProcessUser, CountsAnElevatedTokenAsElevatedOnlyWithTheAdministratorsGroupEnabled) {
  // Wine's process token is an elevated administrator's; the same token with
  // Administrators for denial only stands for an elevated token without the
  // group (a backup operator's), whose run must keep its own entry.
  ScopedHandle process, restricted;
  ASSERT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_ALL_ACCESS, process.Receive()));
  SID_AND_ATTRIBUTES administrators = {AsSid(kSidAdministrators), 0};
  ASSERT_TRUE(::CreateRestrictedToken(process.Get(), 0, 1, &administrators, 0, nullptr, 0, nullptr,
                                      restricted.Receive()));
  ProcessUser user;
  ASSERT_TRUE(ReadProcessUser(&user));
  EXPECT_TRUE(user.elevated) << "the test machine's token is an elevated administrator's";

  ASSERT_TRUE(::ImpersonateLoggedOnUser(restricted.Get())) << ::GetLastError();
  const bool read = ReadProcessUser(&user);
  ::RevertToSelf();
  ASSERT_TRUE(read);
  EXPECT_FALSE(user.elevated) << "an elevated run without Administrators would lock itself out";
}

TEST(CreatePrivateFolder, MakesNothingWithoutItsSecurity) {
  // A SID that no list can hold: the folder would otherwise be made with
  // what it inherits.
  DomainUserSid broken;
  broken.sub_authority_count = 200;
  const std::wstring root = FreshTestFolder(L"zup_fail_closed_");
  const std::wstring folder = root + L"\\missing\\zup1";
  EXPECT_NE(0u, CreatePrivateFolder(folder.c_str(), &broken, false));
  EXPECT_NE(static_cast<DWORD>(ERROR_SUCCESS), ::GetLastError());
  EXPECT_FALSE(Exists(root)) << "not even the missing parents";
}

TEST(OpenWalkedEntry, HoldsAFolderSoThatItCannotBeRenamedUntilClosed) {
  const std::wstring root = MakeFolder(FreshTestFolder(L"zup_held_folder_"));
  const std::wstring walked = MakeFolder(root + L"\\walked");
  const std::wstring moved = root + L"\\moved";
  {
    ScopedFileHandle held(OpenWalkedEntry(walked.c_str(), true));
    ASSERT_TRUE(held) << ::GetLastError();
    EXPECT_FALSE(::MoveFileW(walked.c_str(), moved.c_str())) << "renamed while the walk held it";
    EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), ::GetLastError());
  }
  EXPECT_TRUE(::MoveFileW(walked.c_str(), moved.c_str())) << ::GetLastError();
  EXPECT_TRUE(DeleteScratchFolder(root.c_str()));
}

TEST(CreatePrivateFolder, MakesMissingParentsAndRefusesExistingOrRelativePaths) {
  const std::wstring root = FreshTestFolder(L"zup_create_test_");
  const std::wstring folder = root + L"\\missing\\zup1";
  ProcessUser user;
  ASSERT_TRUE(ReadProcessUser(&user)) << ::GetLastError();
  EXPECT_EQ(0u, CreatePrivateFolder(folder.c_str(), user.Sid(), user.elevated));
  EXPECT_TRUE(Exists(folder));
  EXPECT_EQ(static_cast<DWORD>(ERROR_ALREADY_EXISTS),
            CreatePrivateFolder(folder.c_str(), user.Sid(), user.elevated));
  EXPECT_EQ(static_cast<DWORD>(ERROR_ALREADY_EXISTS), ::GetLastError());

  // A relative temporary folder would land below the current directory.
  wchar_t current[MAX_PATH];
  ASSERT_NE(0u, ::GetCurrentDirectoryW(MAX_PATH, current));
  ASSERT_TRUE(::SetCurrentDirectoryW(root.c_str()));
  for (const wchar_t* relative : {L"temp\\zup2", L"\\temp\\zup2", L"C:temp\\zup2", L"zup2", L""}) {
    EXPECT_EQ(static_cast<DWORD>(ERROR_BAD_PATHNAME),
              CreatePrivateFolder(relative, user.Sid(), user.elevated))
        << relative;
    EXPECT_EQ(static_cast<DWORD>(ERROR_BAD_PATHNAME), ::GetLastError()) << relative;
  }
  EXPECT_FALSE(Exists(root + L"\\temp"));
  EXPECT_FALSE(Exists(root + L"\\zup2"));
  ASSERT_TRUE(::SetCurrentDirectoryW(current));

  for (const wchar_t* absolute : {L"C:\\Windows\\Temp", L"z:\\", L"\\\\server\\share\\temp",
                                  L"\\\\?\\C:\\temp"}) {
    EXPECT_TRUE(IsAbsolutePath(absolute)) << absolute;
  }
  EXPECT_TRUE(DeleteScratchFolder(root.c_str()));
}

TEST(DeleteScratchFolder, RemovesATreeAndRefusesDoubtfulPaths) {
  const std::wstring root = FreshTestFolder(L"zup_delete_test_");
  ASSERT_TRUE(::CreateDirectoryW(root.c_str(), nullptr));
  ASSERT_TRUE(::CreateDirectoryW((root + L"\\sub").c_str(), nullptr));
  HANDLE f = ::CreateFileW((root + L"\\sub\\f.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, f);
  ::CloseHandle(f);

  EXPECT_FALSE(DeleteScratchFolder(nullptr));
  EXPECT_FALSE(DeleteScratchFolder(L""));
  EXPECT_FALSE(DeleteScratchFolder((root + L"\\").c_str()));
  EXPECT_FALSE(DeleteScratchFolder(std::wstring(260, L'a').c_str()));
  EXPECT_TRUE(Exists(root));

  EXPECT_TRUE(DeleteScratchFolder(root.c_str()));
  EXPECT_FALSE(Exists(root));
}

// A scratch folder whose entries the shell deletes in some order: files and
// folders before and after the held one, and nested.
TEST(DeleteScratchFolder, LeavesOnlyAFileThatAnotherHandleHoldsWithoutDeleteSharing) {
  const std::wstring root = MakeFolder(FreshTestFolder(L"zup_held_"));
  const std::wstring version = MakeFolder(root + L"\\2.4.1591.6512");
  const std::wstring html = MakeFolder(version + L"\\HTML");
  MakeFolder(html + L"\\images");
  const std::wstring held = html + L"\\index.html";
  for (const std::wstring& file :
       {root + L"\\a.txt", root + L"\\z.txt", version + L"\\ZorvanUpdaterSetup.exe",
        html + L"\\a.gif", held, html + L"\\z.gif", html + L"\\images\\p.gif"}) {
    MakeFile(file);
  }
  MakeFolder(root + L"\\zz");
  MakeFile(root + L"\\zz\\last.txt");

  // As a virus scanner opens a new file: reading, no delete sharing.
  const HANDLE holder = ::CreateFileW(held.c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, holder);
  EXPECT_FALSE(DeleteScratchFolder(root.c_str()));
  std::vector<std::wstring> left;
  for (const std::wstring& path :
       {root + L"\\a.txt", root + L"\\z.txt", version + L"\\ZorvanUpdaterSetup.exe",
        html + L"\\a.gif", html + L"\\z.gif", html + L"\\images", root + L"\\zz"}) {
    if (Exists(path)) left.push_back(path);
  }
  EXPECT_EQ(std::vector<std::wstring>{}, left);
  EXPECT_TRUE(Exists(held));

  ::CloseHandle(holder);
  EXPECT_TRUE(DeleteScratchFolder(root.c_str()));
  EXPECT_FALSE(Exists(root));
}

// The shell stops at a held file that comes first; the entries after it are
// read-only, which the walk must clear, as the shell does, to remove them.
TEST(DeleteScratchFolder, RemovesReadOnlyFilesAndFoldersBehindAHeldFile) {
  const std::wstring root = MakeFolder(FreshTestFolder(L"zup_read_only_"));
  const std::wstring held = root + L"\\a_held.txt";
  MakeFile(held);
  const std::wstring folder = MakeFolder(root + L"\\b_HTML");
  MakeFile(root + L"\\c.txt");
  MakeFile(folder + L"\\index.html");
  for (const std::wstring& path : {root + L"\\c.txt", folder + L"\\index.html", folder}) {
    ASSERT_TRUE(::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY)) << path;
  }
  const HANDLE holder = ::CreateFileW(held.c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, holder);
  EXPECT_FALSE(DeleteScratchFolder(root.c_str()));
  EXPECT_FALSE(Exists(root + L"\\c.txt"));
  EXPECT_FALSE(Exists(folder));
  ::CloseHandle(holder);
  EXPECT_TRUE(DeleteScratchFolder(root.c_str()));
  EXPECT_FALSE(Exists(root));
}

}  // namespace
