// The install flow on the real platform's folder operations: where its
// scratch folder's name is taken, and where its security cannot be built.
// The programs, the box and the ping are played by the test.
#include "setup/windows_setup_platform.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "setup/install_flow.h"
#include "setup/scratch_folder.h"
#include "testing/scratch_test_folder.h"

namespace {

// Each test makes a fresh temp folder, hands it to a platform derived from the real one, runs the
// whole flow, then reads what the platform recorded: the folders programs were started in and the
// codes pinged. One test occupies the name built from the tick count, the other makes folder
// security fail. The closing RemoveDirectoryW calls succeed just on empty folders, so they also
// show that nothing was left behind.
bool Exists(const std::wstring& path) {
  return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The system's folders, names and random source; a fixed tick count, no
// payload, and programs that succeed.
class FolderOnlyPlatform : public WindowsSetupPlatform {
 public:
  explicit FolderOnlyPlatform(std::wstring temp) : temp_(std::move(temp)) {}

  // In lowercase hex this is 1a2b3c4, which the first test puts after "zup" to plant a folder at
  // that name.
  DWORD tick = 0x1A2B3C4;
  std::vector<std::wstring> started_in;
  std::vector<DWORD> pings;

  HWND CreateAnchorWindow() override { return nullptr; }
  bool GetWindowsVersion(DWORD* major, DWORD* minor) override {
    *major = 6;
    *minor = 1;
    return true;
  }
  void ShowErrorBox(DWORD) override {}
  DWORD GetTempFolder(wchar_t* buffer, DWORD size) override {
    // Follows GetTempPathW: a short buffer yields the size needed with the terminator, otherwise
    // the length without it. A 20-character path with size 20 returns 21 and copies nothing.
    if (temp_.size() >= size) return static_cast<DWORD>(temp_.size() + 1);
    wcscpy(buffer, temp_.c_str());
    return static_cast<DWORD>(temp_.size());
  }
  DWORD GetTickCount() override { return tick; }
  HRESULT ExtractPayload(const wchar_t*, const wchar_t*) override { return S_OK; }
  DWORD LaunchAndWait(const wchar_t*, const wchar_t*, const wchar_t* directory, DWORD,
                      LONG* exit_code) override {
    started_in.push_back(directory);
    if (exit_code) *exit_code = 0;
    return ERROR_SUCCESS;
  }
  void SendFailurePing(const std::wstring&, DWORD code) override { pings.push_back(code); }

 private:
  std::wstring temp_;
};

std::wstring TestTemp(const wchar_t* name) {
  const std::wstring folder = FreshTestFolder(name);
  EXPECT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr));
  // The trailing backslash matches what GetTempPathW returns; the tests append names straight to
  // it.
  return folder + L"\\";
}

TEST(ScratchFolderName, AFolderPlantedAtTheTickNameIsLeftAsItWasAndTheRunInstallsElsewhere) {
  const std::wstring temp = TestTemp(L"zup_planted_");
  const std::wstring planted = temp + L"zup1a2b3c4";
  ASSERT_TRUE(::CreateDirectoryW(planted.c_str(), nullptr));
  const std::wstring planted_file = planted + L"\\ZorvanUpdater.exe";
  const HANDLE file = ::CreateFileW(planted_file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, file);
  ::CloseHandle(file);

  FolderOnlyPlatform platform(temp);
  EXPECT_EQ(0u, RunInstallFlow(platform, L"-hidden"));
  ASSERT_EQ(2u, platform.started_in.size());
  const std::wstring used = platform.started_in[0];
  EXPECT_NE(planted, used);
  EXPECT_EQ(temp + L"zup", used.substr(0, temp.size() + 3));
  // The search starts just past temp's own backslash, so a hit would mean a folder nested deeper,
  // such as one inside the planted folder.
  EXPECT_EQ(std::wstring::npos, used.find(L'\\', temp.size())) << used;
  EXPECT_TRUE(Exists(used));
  EXPECT_TRUE(Exists(planted_file)) << "the planted folder was changed";
  EXPECT_TRUE(platform.pings.empty());

  EXPECT_TRUE(::DeleteScratchFolder(used.c_str()));
  EXPECT_TRUE(::DeleteFileW(planted_file.c_str()));
  EXPECT_TRUE(::RemoveDirectoryW(planted.c_str()));
  EXPECT_TRUE(::RemoveDirectoryW(temp.c_str()));
}

// A platform whose folder security cannot be built: the user's SID is one
// that no access list can hold.
class BrokenSecurityPlatform : public FolderOnlyPlatform {
 public:
  using FolderOnlyPlatform::FolderOnlyPlatform;
  int CreateFolder(const wchar_t* path) override {
    // A SID may have at most 15 sub-authorities, so a count of 200 makes it invalid.
    DomainUserSid broken;
    broken.sub_authority_count = 200;
    return static_cast<int>(CreatePrivateFolder(path, &broken, false));
  }
};

TEST(ScratchFolderName, WithoutItsSecurityNoFolderIsMadeAndTheRunFails) {
  const std::wstring temp = TestTemp(L"zup_no_security_");
  // The "missing" parent is not created here, so it would show up if the flow made parent folders
  // before failing.
  BrokenSecurityPlatform platform(temp + L"missing\\");
  const DWORD code = RunInstallFlow(platform, L"-hidden");
  // The top bit marks a failed HRESULT, as opposed to a small Win32 error code.
  EXPECT_TRUE(code & 0x80000000u) << std::hex << code;
  EXPECT_TRUE(platform.started_in.empty());
  EXPECT_EQ(std::vector<DWORD>{code}, platform.pings);
  EXPECT_FALSE(Exists(temp + L"missing")) << "a folder was made without its own security";
  EXPECT_TRUE(::RemoveDirectoryW(temp.c_str()));
}

}  // namespace
