// The default Firefox profile from profiles.ini variants written into the
// prefix's real application-data folder, and the shell-folder and file probes.
#include "net/firefox_profile.h"

#include <gtest/gtest.h>
#include <shlobj.h>

#include <string>

#include "testing/test_process.h"
#include "testing/firefox_test_folder.h"

namespace quelm {
namespace {

// Each case is a whole profiles.ini. The order tried is the first install section with a non-empty
// Default, then the first section with a non-zero Default, then Profile0. All cases return
// success, even when the chosen section does not exist and both texts come back empty.
TEST(FirefoxProfileTest, ChoosesTheProfileThatFirefoxUses) {
  // Both texts exceed the reader's buffers of 256 and 1024 units, terminator included. The name is
  // cut from 300 to 255 characters and the path from 1103 to 1023, which is "C:\" plus 1020
  // letters.
  const std::string long_name(300, 'n');
  const std::string long_path = "C:/" + std::string(1100, 'p');
  struct Case {
    const char* name;
    std::string ini;
    std::string profile_name;
    bool under_base;  // the directory is the Firefox folder followed by `directory`
    std::wstring directory;
  };
  // Paths are written with forward slashes and expected with backslashes. An empty relative Path
  // must give an empty directory, not the Firefox folder itself. The "installBBBB" section shows
  // that the prefix is matched without regard to case, and its Default that the directory keeps
  // the install section's spelling while the matching profile is found ignoring case.
  const Case cases[] = {
      {"Default=1 in a later section",
       "[General]\nStartWithLastProfile=1\n\n"
       "[Profile0]\nName=first\nIsRelative=1\nPath=Profiles/first.default\n\n"
       "[Profile1]\nName=second\nIsRelative=1\nPath=Profiles/second.default\nDefault=1\n",
       "second", true, L"Profiles\\second.default"},
      {"Default=1 in two sections: the first in file order",
       "[General]\nStartWithLastProfile=1\n\n"
       "[Profile1]\nName=first\nIsRelative=1\nPath=Profiles/first.default\nDefault=1\n\n"
       "[Profile0]\nName=zero\nIsRelative=1\nPath=Profiles/zero.default\n\n"
       "[Profile2]\nName=last\nIsRelative=1\nPath=Profiles/last.default\nDefault=1\n",
       "first", true, L"Profiles\\first.default"},
      {"no Default anywhere",
       "[Profile1]\nName=second\nIsRelative=1\nPath=Profiles/second.default\n"
       "[Profile0]\nName=first\nIsRelative=1\nPath=Profiles/first.default\n",
       "first", true, L"Profiles\\first.default"},
      {"IsRelative=0",
       "[Profile0]\nName=elsewhere\nIsRelative=0\nPath=D:/Firefox Data/p.default\n",
       "elsewhere", false, L"D:\\Firefox Data\\p.default"},
      {"no IsRelative",
       "[Profile0]\nName=bare\nPath=Profiles/bare\n", "bare", false, L"Profiles\\bare"},
      {"empty relative Path", "[Profile0]\nName=empty\nIsRelative=1\nPath=\n", "empty", false,
       L""},
      {"no Profile0 and no Default", "[General]\nStartWithLastProfile=1\n[Profile1]\nName=x\n",
       "", false, L""},
      // Firefox 67 and later: the [Install...] section names the profile in
      // use, while Default=1 stays on a legacy profile.
      {"install section",
       "[Install308046B0AF4A39CB]\nDefault=Profiles/release.default-release\nLocked=1\n\n"
       "[Profile1]\nName=default-release\nIsRelative=1\n"
       "Path=Profiles/release.default-release\n\n"
       "[Profile0]\nName=default\nIsRelative=1\nPath=Profiles/legacy.default\nDefault=1\n",
       "default-release", true, L"Profiles\\release.default-release"},
      {"first install section with a Default",
       "[Profile0]\nName=legacy\nIsRelative=1\nPath=Profiles/legacy\nDefault=1\n"
       "[InstallAAAA]\nDefault=\n"
       "[installBBBB]\nDefault=C:/Elsewhere/p\n"
       "[InstallCCCC]\nDefault=Profiles/legacy\n"
       "[Profile1]\nName=absolute\nIsRelative=0\nPath=c:\\elsewhere\\P\n",
       "absolute", false, L"C:\\Elsewhere\\p"},
      {"install section naming no profile",
       "[InstallAAAA]\nDefault=Profiles/gone\n"
       "[Profile0]\nName=legacy\nIsRelative=1\nPath=Profiles/legacy\nDefault=1\n",
       "", true, L"Profiles\\gone"},
      {"install section without a Default",
       "[InstallAAAA]\nLocked=1\n"
       "[Profile0]\nName=legacy\nIsRelative=1\nPath=Profiles/legacy\nDefault=1\n",
       "legacy", true, L"Profiles\\legacy"},
      // Names are cut to 255 characters and paths to 1023.
      {"long texts", "[Profile0]\nName=" + long_name + "\nIsRelative=0\nPath=" + long_path + "\n",
       long_name.substr(0, 255), false,
       L"C:\\" + std::wstring(1020, L'p')},
  };
  FirefoxTestFolder firefox;
  for (const Case& c : cases) {
    firefox.WriteIni(c.ini);
    // The old text must not survive: when an install section names a directory that no profile
    // has, nothing assigns the name, and only the clearing at the start makes it empty.
    std::wstring name = L"stale", directory = L"stale";
    EXPECT_EQ(S_OK, GetFirefoxDefaultProfile(&name, &directory)) << c.name;
    // Copying char by char into a wide string is enough because the expected names are plain
    // ASCII.
    EXPECT_EQ(std::wstring(c.profile_name.begin(), c.profile_name.end()), name) << c.name;
    // The expected tails start without a separator, so base() has to end in one, as the folder
    // prefix built by the lookup does.
    EXPECT_EQ((c.under_base ? firefox.base() : L"") + c.directory, directory) << c.name;
  }
}

// Both outputs are cleared before the file is looked for, so a caller that ignores the error sees
// empty texts instead of old ones.
TEST(FirefoxProfileTest, MissingProfilesIniIsFileNotFound) {
  FirefoxTestFolder firefox;
  firefox.RemoveIni();
  std::wstring name = L"stale", directory = L"stale";
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), GetFirefoxDefaultProfile(&name, &directory));
  EXPECT_EQ(L"", name);
  EXPECT_EQ(L"", directory);
}

// GetFolderPath goes through an item list and the desktop folder's parsing name, so the direct
// shell call serves as an independent answer to compare with.
TEST(FirefoxProfileTest, FolderPathIsTheShellsFileSystemPath) {
  for (int csidl : {CSIDL_APPDATA, CSIDL_LOCAL_APPDATA, CSIDL_WINDOWS}) {
    wchar_t expected[MAX_PATH];
    ASSERT_EQ(S_OK, ::SHGetFolderPathW(nullptr, csidl, nullptr, 0, expected));
    std::wstring path;
    EXPECT_EQ(S_OK, GetFolderPath(csidl, &path));
    EXPECT_EQ(expected, path);
  }
  // Unlike the profile lookup, GetFolderPath writes its output only after every shell call has
  // succeeded, so a failure leaves the caller's text alone.
  std::wstring path = L"unchanged";
  EXPECT_TRUE(FAILED(GetFolderPath(0x7F, &path)));  // no such folder
  EXPECT_EQ(L"unchanged", path);
}

// Only readable attributes count, so a folder passes as well as a file. The two misses differ in
// kind: in one the last component is absent, in the other its parent folder is.
TEST(FirefoxProfileTest, FileExistsForFilesAndFoldersThatCanBeReached) {
  ScratchFolder folder;
  const std::wstring file = folder.path() + L"file.txt";
  WriteTestFile(file, "x");
  EXPECT_TRUE(FileExists(file.c_str()));
  EXPECT_TRUE(FileExists(folder.path().c_str()));
  EXPECT_FALSE(FileExists((folder.path() + L"missing").c_str()));
  EXPECT_FALSE(FileExists((folder.path() + L"missing\\file.txt").c_str()));
}

}  // namespace
}  // namespace quelm
