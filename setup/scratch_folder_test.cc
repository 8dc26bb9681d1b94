// The scratch folder's own security, its creation, and its clean-up against
// the platform: a held file, read-only entries, doubtful paths.
#include "setup/scratch_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/well_known_sid.h"

namespace {

std::wstring TempDir() {
  wchar_t buffer[MAX_PATH];
  EXPECT_NE(0u, ::GetTempPathW(MAX_PATH, buffer));
  return buffer;
}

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

// A user of a domain, S-1-5-21-1-2-3-1001, as a token would name it.
struct DomainUserSid {
  BYTE revision = SID_REVISION;
  BYTE sub_authority_count = 5;
  SID_IDENTIFIER_AUTHORITY authority = SECURITY_NT_AUTHORITY;
  DWORD sub_authorities[5] = {SECURITY_NT_NON_UNIQUE, 1, 2, 3, 1001};
};

TEST(PrivateFolderSecurity, GrantsTheUserSystemAndAdministratorsAloneAndTakesNothingFromTheParent) {
  DomainUserSid user;
  PrivateFolderSecurity security;
  ASSERT_TRUE(BuildPrivateFolderSecurity(&user, &security)) << ::GetLastError();
  EXPECT_EQ(sizeof(SECURITY_ATTRIBUTES), security.attributes.nLength);
  EXPECT_EQ(&security.descriptor, security.attributes.lpSecurityDescriptor);
  EXPECT_FALSE(security.attributes.bInheritHandle);

  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ASSERT_TRUE(::GetSecurityDescriptorControl(&security.descriptor, &control, &revision));
  EXPECT_TRUE(control & SE_DACL_PROTECTED) << "the parent's inheritable entries would be added";
  EXPECT_TRUE(control & SE_DACL_PRESENT);

  BOOL present = FALSE, defaulted = TRUE;
  ACL* acl = nullptr;
  ASSERT_TRUE(::GetSecurityDescriptorDacl(&security.descriptor, &present, &acl, &defaulted));
  ASSERT_TRUE(present);
  ASSERT_NE(nullptr, acl) << "a null DACL lets everybody in";
  EXPECT_FALSE(defaulted);
  ASSERT_EQ(3u, acl->AceCount);
  const PSID expected[] = {&user, AsSid(kSidLocalSystem), AsSid(kSidAdministrators)};
  for (DWORD i = 0; i < acl->AceCount; ++i) {
    void* entry = nullptr;
    ASSERT_TRUE(::GetAce(acl, i, &entry));
    const auto* ace = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
    EXPECT_EQ(ACCESS_ALLOWED_ACE_TYPE, ace->Header.AceType) << i;
    EXPECT_EQ(OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE, ace->Header.AceFlags)
        << "entry " << i << " must reach every file and folder below, and apply to the folder";
    EXPECT_EQ(static_cast<DWORD>(FILE_ALL_ACCESS), ace->Mask) << i;
    EXPECT_TRUE(::EqualSid(const_cast<DWORD*>(&ace->SidStart), expected[i])) << i;
  }
}

TEST(CreatePrivateFolder, MakesMissingParentsAndRefusesExistingOrRelativePaths) {
  const std::wstring root = TempDir() + L"zup_create_test_" + std::to_wstring(::GetCurrentProcessId());
  const std::wstring folder = root + L"\\missing\\zup1";
  EXPECT_EQ(0u, CreatePrivateFolder(folder.c_str()));
  EXPECT_TRUE(Exists(folder));
  EXPECT_EQ(static_cast<DWORD>(ERROR_ALREADY_EXISTS), CreatePrivateFolder(folder.c_str()));
  EXPECT_EQ(static_cast<DWORD>(ERROR_ALREADY_EXISTS), ::GetLastError());

  // A relative temporary folder would land below the current directory.
  wchar_t current[MAX_PATH];
  ASSERT_NE(0u, ::GetCurrentDirectoryW(MAX_PATH, current));
  ASSERT_TRUE(::SetCurrentDirectoryW(root.c_str()));
  for (const wchar_t* relative : {L"temp\\zup2", L"\\temp\\zup2", L"C:temp\\zup2", L"zup2", L""}) {
    EXPECT_EQ(static_cast<DWORD>(ERROR_BAD_PATHNAME), CreatePrivateFolder(relative)) << relative;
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
  const std::wstring root = TempDir() + L"zup_delete_test_" + std::to_wstring(::GetCurrentProcessId());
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
  wchar_t temp[MAX_PATH];
  ASSERT_NE(0u, ::GetTempPathW(MAX_PATH, temp));
  const std::wstring root =
      MakeFolder(temp + std::wstring(L"zup_held_") + std::to_wstring(::GetCurrentProcessId()));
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
  const std::wstring root = MakeFolder(TempDir() + L"zup_read_only_" +
                                       std::to_wstring(::GetCurrentProcessId()));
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
