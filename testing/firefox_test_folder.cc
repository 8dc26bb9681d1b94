/*
 * Lets tests work in the current user's real Firefox folder and puts it back afterwards. The
 * constructor notes which folders it had to make and saves the ini file's bytes, MakeProfile notes
 * what it adds, and the destructor undoes just that. The file helpers report failures through
 * gtest.
 */
#include "testing/firefox_test_folder.h"

#include <gtest/gtest.h>
#include <shellapi.h>
#include <shlobj.h>

namespace quelm {

namespace {

void RemoveTree(const std::wstring& path) {
  std::wstring list = path;
  list.push_back(L'\0');  // SHFileOperation wants a list ended by two NULs
  SHFILEOPSTRUCTW op = {};
  op.wFunc = FO_DELETE;
  op.pFrom = list.c_str();
  op.fFlags = FOF_NO_UI;
  ::SHFileOperationW(&op);
}

bool ReadTestFile(const std::wstring& path, std::string* bytes) {
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              0, nullptr);
  // False means the file could not be opened; an empty file gives true and no bytes.
  if (file == INVALID_HANDLE_VALUE) return false;
  char chunk[4096];
  DWORD read = 0;
  bytes->clear();
  while (::ReadFile(file, chunk, sizeof(chunk), &read, nullptr) && read > 0) {
    bytes->append(chunk, read);
  }
  ::CloseHandle(file);
  return true;
}

// True just when this call made the folder, which is what gives the destructor the right to remove
// it.
bool MakeFolder(const std::wstring& path) {
  if (::CreateDirectoryW(path.c_str(), nullptr)) return true;
  EXPECT_EQ(static_cast<DWORD>(ERROR_ALREADY_EXISTS), ::GetLastError()) << "creating folder";
  return false;
}

}  // namespace

void WriteTestFile(const std::wstring& path, const std::string& bytes) {
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, file) << "cannot write the test file";
  DWORD written = 0;
  EXPECT_TRUE(::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
  EXPECT_EQ(bytes.size(), written);
  ::CloseHandle(file);
}

void SetLastWriteTime(const std::wstring& path, const FILETIME& time) {
  HANDLE file = ::CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, file);
  // The null arguments leave the creation and access times alone.
  EXPECT_TRUE(::SetFileTime(file, nullptr, nullptr, &time));
  ::CloseHandle(file);
}

FILETIME LastWriteTime(const std::wstring& path) {
  FILETIME time = {};
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
    time = data.ftLastWriteTime;
  }
  // Stays zero when the attributes cannot be read.
  return time;
}

FirefoxTestFolder::FirefoxTestFolder() {
  wchar_t app_data[MAX_PATH];
  EXPECT_EQ(S_OK, ::SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, app_data));
  mozilla_ = std::wstring(app_data) + L"\\Mozilla";
  base_ = mozilla_ + L"\\Firefox\\";
  // The outer folder comes first, since CreateDirectoryW does not make missing parents.
  made_mozilla_ = MakeFolder(mozilla_);
  made_base_ = MakeFolder(base_);
  had_ini_ = ReadTestFile(ini_path(), &saved_ini_);
}

FirefoxTestFolder::~FirefoxTestFolder() {
  // Goes from the inside out, because RemoveDirectoryW refuses a folder that still has contents.
  for (const std::wstring& profile : profiles_) RemoveTree(profile);
  if (made_profiles_) ::RemoveDirectoryW((base_ + L"Profiles").c_str());
  if (had_ini_) {
    WriteTestFile(ini_path(), saved_ini_);
  } else {
    ::DeleteFileW(ini_path().c_str());
  }
  if (made_base_) ::RemoveDirectoryW(base_.c_str());
  if (made_mozilla_) ::RemoveDirectoryW(mozilla_.c_str());
}

std::wstring FirefoxTestFolder::MakeProfile(const std::wstring& leaf) {
  const std::wstring profiles = base_ + L"Profiles";
  // Set but not cleared, so a later call that finds the folder present keeps the note that this
  // object made it.
  if (::CreateDirectoryW(profiles.c_str(), nullptr)) made_profiles_ = true;
  const std::wstring folder = profiles + L"\\" + leaf;
  // A profile that already existed is returned too, but is not listed for deletion.
  if (MakeFolder(folder)) profiles_.push_back(folder);
  return folder;
}

}  // namespace quelm
