// The temporary folder as the real platform reports it to the install flow:
// every folder that the system makes full without the current directory is
// taken as GetTempPathW gives it, any other is refused before anything is
// made, and the variable that GetTempPathW reads (TMP, then TEMP, then
// USERPROFILE) is the one that is checked.
#include <gtest/gtest.h>

#include <string>

#include "setup/scratch_folder.h"
#include "setup/windows_setup_platform.h"

namespace {

// Sets the process's variables and current directory for a test and puts
// back what was there before.
class SavedEnvironment {
 public:
  SavedEnvironment() {
    for (int i = 0; i < kCount; ++i) {
      const DWORD length = ::GetEnvironmentVariableW(kNames[i], nullptr, 0);
      had_[i] = length != 0;
      if (had_[i]) {
        values_[i].resize(length);
        values_[i].resize(::GetEnvironmentVariableW(kNames[i], &values_[i][0], length));
      }
    }
    wchar_t current[MAX_PATH];
    const DWORD length = ::GetCurrentDirectoryW(MAX_PATH, current);
    EXPECT_TRUE(length != 0 && length < MAX_PATH);
    current_ = current;
  }
  ~SavedEnvironment() {
    for (int i = 0; i < kCount; ++i) {
      ::SetEnvironmentVariableW(kNames[i], had_[i] ? values_[i].c_str() : nullptr);
    }
    EXPECT_TRUE(::SetCurrentDirectoryW(current_.c_str())) << current_;
  }

  static constexpr int kCount = 3;
  static constexpr const wchar_t* kNames[kCount] = {L"TMP", L"TEMP", L"USERPROFILE"};

 private:
  bool had_[kCount];
  std::wstring values_[kCount];
  std::wstring current_;
};

// One environment: the three variables (nullptr: unset) and the folder that
// the platform's GetTempFolder gives back, nullptr where it refuses with
// ERROR_BAD_PATHNAME.
struct TempRow {
  const wchar_t* tmp;
  const wchar_t* temp;
  const wchar_t* user_profile;
  const wchar_t* folder;
  // Whether GetTempPathW's folder for these variables changes with the
  // current directory or drive: for every refused row but one that Wine
  // reads otherwise than Windows.
  bool follows_current_directory;
};

// The text that decides the row: the first variable that is set and not
// empty (an empty one counts as unset, for GetTempPathW as for the check).
const wchar_t* DecidingText(const TempRow& row) {
  for (const wchar_t* value : {row.tmp, row.temp, row.user_profile}) {
    if (value && *value) return value;
  }
  return nullptr;
}

std::wstring TempPath() {
  wchar_t buffer[MAX_PATH];
  const DWORD length = ::GetTempPathW(MAX_PATH, buffer);
  return length != 0 && length < MAX_PATH ? std::wstring(buffer, length) : std::wstring();
}

TEST(TempFolder, TakesEveryFolderTheSystemMakesFullWithoutTheCurrentDirectoryAndRefusesTheRest) {
  constexpr const wchar_t* kProfile = L"C:\\users\\profile";
  // Whether GetTempPathW's folder changes with the current directory.
  constexpr bool kFollows = true;
  constexpr bool kFixed = false;
  const TempRow rows[] = {
      // From a drive's root, with either separator.
      {L"C:\\Temp", L"C:\\Temp", kProfile, L"C:\\Temp\\", kFixed},
      {L"C:/Temp", L"C:/Temp", kProfile, L"C:\\Temp\\", kFixed},
      {L"c:/users/x/Temp", L"c:/users/x/Temp", kProfile, L"c:\\users\\x\\Temp\\", kFixed},
      {L"C:\\dir/sub", L"C:\\dir/sub", kProfile, L"C:\\dir\\sub\\", kFixed},
      {L"z:\\", L"z:\\", kProfile, L"z:\\", kFixed},
      // Any character before the colon names a drive.
      {L"1:\\Temp", L"1:\\Temp", kProfile, L"1:\\Temp\\", kFixed},
      // A share, with either separator in either place.
      {L"\\\\host\\share\\Temp", L"\\\\host\\share\\Temp", kProfile,
       L"\\\\host\\share\\Temp\\", kFixed},
      {L"//host/share/Temp", L"//host/share/Temp", kProfile, L"\\\\host\\share\\Temp\\", kFixed},
      {L"\\/host/share/Temp", L"\\/host/share/Temp", kProfile, L"\\\\host\\share\\Temp\\", kFixed},
      {L"/\\host/share/Temp", L"/\\host/share/Temp", kProfile, L"\\\\host\\share\\Temp\\", kFixed},
      // A device path.
      {L"\\\\?\\C:\\Temp", L"\\\\?\\C:\\Temp", kProfile, L"\\\\?\\C:\\Temp\\", kFixed},
      {L"//?/C:/Temp", L"//?/C:/Temp", kProfile, L"\\\\?\\C:\\Temp\\", kFixed},
      {L"\\\\.\\C:\\Temp", L"\\\\.\\C:\\Temp", kProfile, L"\\\\.\\C:\\Temp\\", kFixed},
      // Relative to the current drive's root, to the current directory of a
      // drive, or to the current directory.
      {L"\\foo", L"\\foo", kProfile, nullptr, kFollows},
      // Windows puts "/foo" on the current drive; Wine reads it as a path
      // from the Unix root, which it shows as Z:.
      {L"/foo", L"/foo", kProfile, nullptr, kFixed},
      {L"\\??\\C:\\Temp", L"\\??\\C:\\Temp", kProfile, nullptr, kFollows},
      {L"C:foo", L"C:foo", kProfile, nullptr, kFollows},
      {L"C:", L"C:", kProfile, nullptr, kFollows},
      {L"foo", L"foo", kProfile, nullptr, kFollows},
      {L"foo\\sub", L"foo\\sub", kProfile, nullptr, kFollows},
      {L" C:\\Temp", L" C:\\Temp", kProfile, nullptr, kFollows},
      // TMP decides, whatever TEMP holds.
      {L"foo", L"C:\\Temp", kProfile, nullptr, kFollows},
      {L"C:/Temp", L"foo", kProfile, L"C:\\Temp\\", kFixed},
      // Without TMP, TEMP; without either, USERPROFILE; an empty variable
      // counts as none.
      {nullptr, L"foo", kProfile, nullptr, kFollows},
      {nullptr, L"C:/Temp", L"foo", L"C:\\Temp\\", kFixed},
      {L"", L"foo", kProfile, nullptr, kFollows},
      {L"", L"C:/Temp", L"foo", L"C:\\Temp\\", kFixed},
      {nullptr, nullptr, L"foo", nullptr, kFollows},
      {L"", L"", L"foo", nullptr, kFollows},
      {nullptr, nullptr, L"C:/users/profile", L"C:\\users\\profile\\", kFixed},
      // Without any of them, the Windows folder.
      {nullptr, nullptr, nullptr, L"C:\\windows\\", kFixed},
      {L"", L"", L"", L"C:\\windows\\", kFixed},
  };
  EXPECT_FALSE(IsAbsolutePath(L"")) << "the empty text names no folder";

  // Two current directories on two drives: what follows either changes.
  wchar_t windows[MAX_PATH];
  ASSERT_NE(0u, ::GetWindowsDirectoryW(windows, MAX_PATH));
  const wchar_t* const currents[] = {windows, L"Z:\\"};

  SavedEnvironment saved;
  WindowsSetupPlatform platform;
  for (const TempRow& row : rows) {
    const std::wstring name = std::wstring(L"TMP=") + (row.tmp ? row.tmp : L"(unset)") +
                              L" TEMP=" + (row.temp ? row.temp : L"(unset)") + L" USERPROFILE=" +
                              (row.user_profile ? row.user_profile : L"(unset)");
    SCOPED_TRACE(testing::Message() << name);
    const wchar_t* values[] = {row.tmp, row.temp, row.user_profile};
    for (int i = 0; i < SavedEnvironment::kCount; ++i) {
      ASSERT_TRUE(::SetEnvironmentVariableW(SavedEnvironment::kNames[i], values[i]) ||
                  values[i] == nullptr);
    }
    if (const wchar_t* deciding = DecidingText(row)) {
      EXPECT_EQ(row.folder != nullptr, IsAbsolutePath(deciding)) << deciding;
    }

    std::wstring system_folders[2];
    for (int c = 0; c < 2; ++c) {
      SCOPED_TRACE(testing::Message() << "current directory " << currents[c]);
      ASSERT_TRUE(::SetCurrentDirectoryW(currents[c]));
      system_folders[c] = TempPath();
      wchar_t buffer[MAX_PATH] = L"untouched";
      ::SetLastError(ERROR_SUCCESS);
      const DWORD length = platform.GetTempFolder(buffer, MAX_PATH);
      const DWORD error = ::GetLastError();
      const std::wstring given = length != 0 ? buffer : L"(refused)";
      if (row.folder) {
        EXPECT_EQ(wcslen(row.folder), length);
        EXPECT_EQ(row.folder, given);
        EXPECT_EQ(system_folders[c], given);
      } else {
        EXPECT_EQ(0u, length) << given;
        EXPECT_EQ(static_cast<DWORD>(ERROR_BAD_PATHNAME), error);
      }
    }
    // A refused folder is one that GetTempPathW would have put below
    // whichever directory or drive is current.
    const bool follows = system_folders[0] != system_folders[1];
    EXPECT_EQ(row.follows_current_directory, follows)
        << system_folders[0] << " and " << system_folders[1];
  }
}

}  // namespace
