// The stub's windows on a real (Xvfb) display under Wine: the boxes are read
// and closed by the box watcher, a separate program in the same prefix.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "setup/error_box.h"
#include "testing/test_process.h"

namespace {

constexpr DWORD kGuardMs = 60000;  // a hung run fails the test instead of blocking it
constexpr DWORD kUnsupportedWindows = 0x80420062;

const wchar_t kEnglishText[] =
    L"The installation can't continue (error code = 0x%s).\\r\\n You can go back to the web "
    L"site and try again.";
const wchar_t kBritishText[] =
    L"The installation can't continue (error code = 0x%s). You can go back to the website and "
    L"try again.";
const wchar_t kGermanText[] =
    L"Die Installation kann nicht fortgesetzt werden (Fehlercode = 0x%s).\\r\\n Sie können zur "
    L"Website zurückkehren und es erneut versuchen.";

// The watcher's report of one box, as written ("\r\n" escaped as in the report).
std::wstring InstallFailedBox(const wchar_t* text_format, const wchar_t* hex) {
  std::wstring text = text_format;
  text.replace(text.find(L"%s"), 2, hex);
  return L"box\ncaption=Zorvan Updater\nbutton=OK\ntext=" + text + L"\nicon=no\nend\n";
}

struct WatchedRun {
  bool finished = false;
  DWORD exit_code = 0;
  std::wstring boxes;  // the watcher's report
};

// Runs a program while the watcher reads and closes every box it shows.
WatchedRun RunWatched(const std::wstring& program, const std::wstring& parameters,
               const Environment& environment, const std::wstring& absent_prefix = L"") {
  WatchedRun run;
  const std::wstring folder = MakeTempFolder(L"box_test_");
  const std::wstring report = folder + L"boxes.txt";
  const std::wstring stop_name = L"box_test_stop_" + std::to_wstring(::GetCurrentProcessId());
  HANDLE stop = ::CreateEventW(nullptr, TRUE, FALSE, stop_name.c_str());
  std::wstring watcher_args = L"\"" + report + L"\" --stop-event " + stop_name;
  if (!absent_prefix.empty()) watcher_args += L" --absent \"" + absent_prefix + L"\"";
  Program watcher;
  Program subject;
  if (stop && watcher.Start(BinFolder() + L"box_watcher.exe", watcher_args) &&
      subject.Start(program, parameters, environment)) {
    run.finished = subject.Wait(kGuardMs, &run.exit_code);
    ::SetEvent(stop);
    DWORD watcher_code = 0;
    EXPECT_TRUE(watcher.Wait(kGuardMs, &watcher_code));
    EXPECT_EQ(0u, watcher_code);
  } else {
    ADD_FAILURE() << "could not start the watcher or the program";
  }
  if (stop) ::CloseHandle(stop);
  run.boxes = FromUtf8(ReadFileBytes(report));
  RemoveTree(folder);
  return run;
}

class BoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t display[256] = {};
    ASSERT_NE(0u, ::GetEnvironmentVariableW(L"DISPLAY", display, 256))
        << "needs an X display: scripts/test starts Xvfb and exports DISPLAY";
  }
};

// Wine takes the user interface language of a process from the LC_ALL of the
// Unix process that starts it, not from the environment block given to
// CreateProcess; so the programs started here run in this test program's
// language, and ctest runs this program once per language (LC_ALL set).
struct LanguageTexts {
  const wchar_t* locale;  // LC_ALL
  const wchar_t* install_failed;
  const wchar_t* unsupported;
};
const LanguageTexts kLanguages[] = {
    {L"en_US.UTF-8", kEnglishText, L"Quillora is not supported on this version of Windows."},
    {L"en_GB.UTF-8", kBritishText, L"Quillora is not supported on this version of Windows."},
    {L"de_DE.UTF-8", kGermanText, L"Quillora wird unter dieser Windows-Version nicht unterstützt."},
};

const LanguageTexts* OwnLanguage() {
  wchar_t locale[64] = {};
  ::GetEnvironmentVariableW(L"LC_ALL", locale, 64);
  for (const LanguageTexts& language : kLanguages) {
    if (std::wstring(locale) == language.locale) return &language;
  }
  return nullptr;
}

TEST_F(BoxTest, InstallFailedBoxShowsTheCodeInTheUserLanguage) {
  const LanguageTexts* language = OwnLanguage();
  ASSERT_NE(nullptr, language) << "run with LC_ALL set to a locale of kLanguages";
  struct Case {
    std::wstring program;  // the stub (a failing run) or the box host
    const wchar_t* parameters;
    DWORD exit_code;
    const wchar_t* hex;
  };
  const Case cases[] = {
      {LocalReportStub(), L"-foo", 87, L"57"},
      // An inner setup that runs into its 40-minute time-out ends with 1460.
      {BinFolder() + L"error_box_host.exe", L"error 1460", 0, L"5b4"},
      {BinFolder() + L"error_box_host.exe", L"error 2151809121", 0, L"80420061"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program + L" " + c.parameters + L" under " + language->locale);
    const WatchedRun run = RunWatched(c.program, c.parameters, {});
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(c.exit_code, run.exit_code);
    EXPECT_EQ(InstallFailedBox(language->install_failed, c.hex), run.boxes);
  }
}

TEST_F(BoxTest, QuietRunsShowNoBox) {
  const wchar_t* const parameters[] = {L"-hidden -foo", L"-au -foo"};
  for (const wchar_t* p : parameters) {
    SCOPED_TRACE(p);
    const WatchedRun run = RunWatched(LocalReportStub(), p, {});
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(87u, run.exit_code);
    EXPECT_EQ(L"", run.boxes);
  }
}

TEST_F(BoxTest, ScratchFolderIsGoneBeforeTheBoxOpens) {
  // A tag too long for the inner setup's command line fails the run (13)
  // after the payload was extracted into the scratch folder.
  const std::wstring temp = MakeTempFolder(L"box_test_temp_");
  const std::wstring parameters = L"-tag=" + std::wstring(2100, L'x');
  Environment environment;
  environment[L"TEMP"] = temp;
  environment[L"TMP"] = temp;
  const WatchedRun run = RunWatched(LocalReportStub(), parameters, environment,
                             temp + L"zup");
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(13u, run.exit_code);
  std::wstring expected = InstallFailedBox(kEnglishText, L"d");
  expected.insert(expected.find(L"end\n"), L"absent=yes\n");
  EXPECT_EQ(expected, run.boxes);

  // The check looked in the right place: a run that succeeds in the same
  // temporary folder leaves its scratch folder there.
  Program succeeding;
  DWORD code = 1;
  ASSERT_TRUE(succeeding.Start(LocalReportStub(), L"-au", environment));
  ASSERT_TRUE(succeeding.Wait(kGuardMs, &code));
  EXPECT_EQ(0u, code);
  WIN32_FIND_DATAW found;
  HANDLE search = ::FindFirstFileW((temp + L"zup*").c_str(), &found);
  EXPECT_NE(INVALID_HANDLE_VALUE, search);
  if (search != INVALID_HANDLE_VALUE) ::FindClose(search);
  RemoveTree(temp);
}

// Wine's per-program version setting: HKCU\Software\Wine\AppDefaults\<exe>.
class WindowsVersionSetting {
 public:
  WindowsVersionSetting(const std::wstring& exe_name, const wchar_t* version)
      : key_(L"Software\\Wine\\AppDefaults\\" + exe_name) {
    HKEY key = nullptr;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, key_.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                          &key, nullptr) == ERROR_SUCCESS) {
      ::RegSetValueExW(key, L"Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(version),
                       static_cast<DWORD>((wcslen(version) + 1) * sizeof(wchar_t)));
      ::RegCloseKey(key);
    }
  }
  ~WindowsVersionSetting() { ::RegDeleteKeyW(HKEY_CURRENT_USER, key_.c_str()); }

 private:
  std::wstring key_;
};

TEST_F(BoxTest, UnsupportedWindowsBoxShowsItsErrorIconEvenWhenQuiet) {
  // A copy under its own name, so that the version setting touches nothing else.
  const std::wstring folder = MakeTempFolder(L"box_test_old_");
  const std::wstring copy = folder + L"zorvan_on_old_windows.exe";
  ASSERT_TRUE(::CopyFileW(LocalReportStub().c_str(), copy.c_str(), FALSE));
  const LanguageTexts* language = OwnLanguage();
  ASSERT_NE(nullptr, language) << "run with LC_ALL set to a locale of kLanguages";
  struct Case {
    const wchar_t* version;  // Wine's name of the Windows version to report
    const wchar_t* parameters;
  };
  const Case cases[] = {{L"win2k", L"-hidden"}, {L"win8", L"-au"}, {L"win2003", L""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::wstring(c.version) + L" " + c.parameters);
    WindowsVersionSetting setting(L"zorvan_on_old_windows.exe", c.version);
    const WatchedRun run = RunWatched(copy, c.parameters, {});
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(kUnsupportedWindows, run.exit_code);
    EXPECT_EQ(std::wstring(L"box\ncaption=Zorvan Updater\nicon=yes\nbutton=OK\ntext=") +
                  language->unsupported + L"\nend\n",
              run.boxes);
  }
  RemoveTree(folder);
}

TEST_F(BoxTest, AnchorWindowIsAZeroSizeForegroundWindowInTheWorkAreaCentre) {
  HWND anchor = CreateAnchorWindow();
  ASSERT_NE(nullptr, anchor);
  RECT area = {};
  ASSERT_TRUE(::SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0));
  RECT bounds = {};
  ASSERT_TRUE(::GetWindowRect(anchor, &bounds));
  EXPECT_EQ((area.left + area.right) / 2, bounds.left);
  EXPECT_EQ((area.top + area.bottom) / 2, bounds.top);
  EXPECT_EQ(bounds.left, bounds.right);
  EXPECT_EQ(bounds.top, bounds.bottom);
  EXPECT_EQ(WS_EX_TOOLWINDOW, ::GetWindowLongPtrW(anchor, GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
  EXPECT_EQ(anchor, ::GetForegroundWindow());
  EXPECT_TRUE(::DestroyWindow(anchor));
}

}  // namespace
