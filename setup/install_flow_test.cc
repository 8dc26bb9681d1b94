/*
 * Runs the real install flow against a scripted fake system and checks the exit code, the ordered
 * side effects and the exact command lines. A test fills in the fake's settings and its queue of
 * program answers, calls RunInstallFlow, then reads back the recorded events, launch lines,
 * time-outs and ping lines. The settings must be in place before the call, because the flow runs
 * to its end inside it and each program start takes the next answer from the queue. The fake
 * signals a failure by both return value and last error, since the flow builds many of its exit
 * codes from the last error. Expected texts are written out in full, so a changed template,
 * product version or default tick count shows up as a mismatch here.
 */
#include "setup/install_flow.h"

#include <gtest/gtest.h>
#include <shellapi.h>

#include <cwchar>
#include <cwctype>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "base/ansi_text.h"
#include "setup/command_line_split.h"
#include "testing/test_process.h"

namespace {

// In the event texts this code appears in hexadecimal: 1223 is 0x4C7, hence "ping 4c7" and "box
// 4c7".
constexpr DWORD kDeclined = ERROR_CANCELLED;  // 1223
constexpr DWORD kTimeout = ERROR_TIMEOUT;     // 1460
const wchar_t kTemp[] = L"C:\\T\\";
// Follows from the fake's default temp path and tick count: the flow appends "zup" and the tick in
// lower-case hex without leading zeros, so 0x1A2B3C4 gives seven digits. Changing either default
// means changing this text and the 10 units that the length tests count for "zup1a2b3c4".
const wchar_t kFolder[] = L"C:\\T\\zup1a2b3c4";
// The version folder and program name are spelled out here, while the flow takes them from the
// product macros. A change of version text must be repeated here, and if its length changes, also
// in the 37 units used by the path-length cases.
const wchar_t kSetup[] = L"C:\\T\\zup1a2b3c4\\2.4.1591.6512\\ZorvanUpdaterSetup.exe";
const wchar_t kUpdater[] = L"C:\\T\\zup1a2b3c4\\ZorvanUpdater.exe";

// One scripted answer to a program start. The exit code reaches the flow only when result is 0, so
// in an answer such as {kTimeout, 0} the second number has no effect.
struct Launch {
  DWORD result;
  LONG exit_code;
};

// Plays the system for the install flow and writes down, in order, every
// visible thing the flow does.
class FakePlatform : public SetupPlatform {
 public:
  // Settings of the fake system.
  DWORD major = 6, minor = 1;
  DWORD version_error = 0;              // non-zero: the version query fails with it
  bool unsupported_box_texts = true;
  // ERROR_RESOURCE_NAME_NOT_FOUND is 1814, or 0x716, which the flow folds into the exit code
  // 0x80070716. Zero stands for a failed text load that left no last error.
  DWORD unsupported_box_error = ERROR_RESOURCE_NAME_NOT_FOUND;
  std::wstring own_path = L"C:\\Downloads\\ZorvanSetup.exe";
  DWORD own_path_error = 0;
  std::wstring temp_path = kTemp;
  DWORD temp_path_error = 0;
  DWORD tick = 0x1A2B3C4;
  std::deque<DWORD> random_values;  // answers of the random source; none left: it fails
  // Used only for paths that have no entry in the taken map; an entry there decides for its own
  // path.
  DWORD create_folder_error = 0;    // for every folder
  std::map<std::wstring, DWORD> taken;  // folders (183) or files (80) there already
  HRESULT extract_result = S_OK;
  HRESULT read_tag_result = S_OK;
  std::wstring image_tag;
  UINT ansi_code_page = 1252;  // the system's, for programs that read their line in it
  // Each start removes one answer from the front. A start with none left fails the test, but
  // answers left over go unnoticed unless a test checks for them.
  std::deque<Launch> launches;  // answers to the program starts, in order
  // A mere token that is compared and never handed to a window function. It must not be null if a
  // test expects "destroy", because the flow skips that call for a null anchor.
  HWND anchor = reinterpret_cast<HWND>(0x1234);

  // What the flow did.
  std::vector<std::wstring> events;
  // Filled in step with launch_timeouts, one entry per program start. The events list holds only
  // the program's path, so a test of the arguments has to look here.
  std::vector<std::wstring> launch_parameters;
  std::vector<DWORD> launch_timeouts;

  // Leaves no event, and neither do the queries for version, paths, tick count, random values and
  // the ANSI view. Tests that compare the whole event list rely on this: recording one of these
  // calls would break them.
  HWND CreateAnchorWindow() override { return anchor; }
  void DestroyAnchorWindow(HWND w) override {
    EXPECT_EQ(anchor, w);
    events.push_back(L"destroy");
  }
  bool GetWindowsVersion(DWORD* ma, DWORD* mi) override {
    // The numbers are left unset on failure, as the flow must not look at them then; it turns the
    // last error into the exit code, so error 5 ends the run with 0x80070005.
    if (version_error) {
      ::SetLastError(version_error);
      return false;
    }
    *ma = major;
    *mi = minor;
    return true;
  }
  void ShowErrorBox(DWORD code) override { events.push_back(L"box " + Hex(code)); }
  bool ShowUnsupportedWindowsBox() override {
    if (!unsupported_box_texts) {
      ::SetLastError(unsupported_box_error);
      return false;
    }
    events.push_back(L"unsupported box");
    return true;
  }
  DWORD GetOwnPath(wchar_t* buffer, DWORD size) override {
    return Copy(own_path, own_path_error, buffer, size);
  }
  DWORD GetTempFolder(wchar_t* buffer, DWORD size) override {
    return Copy(temp_path, temp_path_error, buffer, size);
  }
  DWORD GetTickCount() override { return tick; }
  bool RandomValue(DWORD* value) override {
    // An empty queue is the failing random source. The flow then gives up on the folder with the
    // error of the last creation attempt, not with an error of the random source.
    if (random_values.empty()) return false;
    *value = random_values.front();
    random_values.pop_front();
    return true;
  }
  int CreateFolder(const wchar_t* path) override {
    events.push_back(std::wstring(L"create ") + path);
    const auto there = taken.find(path);
    const DWORD error = there != taken.end() ? there->second : create_folder_error;
    if (error) {
      ::SetLastError(error);
      return static_cast<int>(error);
    }
    // Set only after a successful creation, so it holds the name the run finally took.
    // LaunchAndWait compares each program's working directory with it.
    created_folder = path;
    return 0;
  }
  HRESULT ExtractPayload(const wchar_t* folder, const wchar_t* own) override {
    EXPECT_EQ(own_path, own);
    events.push_back(std::wstring(L"extract ") + folder);
    return extract_result;
  }
  HRESULT ReadOwnTag(const wchar_t*, std::wstring* tag) override {
    events.push_back(L"read tag");
    // An empty image_tag leaves the flow's string untouched and still returns success: an image
    // without a tag is no failure, and the run goes on untagged.
    if (SUCCEEDED(read_tag_result) && !image_tag.empty()) *tag = image_tag;
    return read_tag_result;
  }
  // The real conversion, in the code page this fake system has.
  std::wstring AnsiView(const std::wstring& text) override {
    return ::AnsiView(ansi_code_page, text);
  }
  DWORD LaunchAndWait(const wchar_t* file, const wchar_t* parameters, const wchar_t* directory,
                      DWORD timeout_ms, LONG* exit_code) override {
    events.push_back(std::wstring(L"launch ") + file);
    EXPECT_EQ(created_folder, directory);
    launch_parameters.push_back(parameters);
    launch_timeouts.push_back(timeout_ms);
    // Without this check an extra start would call front() on an empty deque, which is undefined
    // behaviour. The returned error instead lets the flow finish by its normal failure path after
    // the test has been marked as failed.
    if (launches.empty()) {
      ADD_FAILURE() << "unexpected program start";
      return ERROR_FILE_NOT_FOUND;
    }
    const Launch l = launches.front();
    launches.pop_front();
    // The flow passes a null exit_code for the report run, whose exit code it does not use. On a
    // failed start the caller's value stays as it was, so the flow cannot mistake the scripted
    // number for a real exit code.
    if (l.result == 0 && exit_code) *exit_code = l.exit_code;
    return l.result;
  }
  bool DeleteScratchFolder(const wchar_t* folder) override {
    events.push_back(std::wstring(L"delete ") + folder);
    return true;
  }
  void SendFailurePing(const std::wstring& line, DWORD code) override {
    events.push_back(L"ping " + Hex(code));
    // One line per ping, in the same order as the "ping" events. Kept apart from them because the
    // line that is passed changes once the inner setup's command line has been built.
    ping_lines.push_back(line);
  }
  std::vector<std::wstring> ping_lines;
  std::wstring created_folder;

  bool Did(const std::wstring& prefix) const { return Index(prefix) >= 0; }
  // The first event that begins with `prefix`; -1 when there is none.
  int Index(const std::wstring& prefix) const {
    for (size_t i = 0; i < events.size(); ++i) {
      // The prefix must match at the very start of the event. That keeps the two boxes apart:
      // "box" finds "box 4c7" but not "unsupported box".
      if (events[i].compare(0, prefix.size(), prefix) == 0) return static_cast<int>(i);
    }
    return -1;
  }

  static std::wstring Hex(DWORD code) {
    wchar_t buffer[16];
    // No padding and no 0x, so expected texts must be written the same way: 5 gives "5" and
    // 0x80420062 gives "80420062". Eight digits and the terminating zero fit the 16 units.
    swprintf(buffer, 16, L"%x", static_cast<unsigned>(code));
    return buffer;
  }

 private:
  // Answers both path queries by the Windows convention: the length without the terminating zero
  // on success, 0 on error, and the needed size with the zero when the buffer is too small. With
  // the flow's 260 units, a path of 259 is copied and returns 259; one of 260 leaves the buffer
  // alone and returns 261, which the flow treats as too long.
  static DWORD Copy(const std::wstring& value, DWORD error, wchar_t* buffer, DWORD size) {
    if (error) {
      ::SetLastError(error);
      return 0;
    }
    // An empty value returns 0 just as an error does. Clearing the last error keeps an older one
    // from deciding the result, so the flow falls back to E_FAIL, the 0x80004005 of the table row.
    if (value.empty()) ::SetLastError(0);
    if (value.size() + 1 > size) return static_cast<DWORD>(value.size() + 1);
    wcscpy(buffer, value.c_str());
    return static_cast<DWORD>(value.size());
  }
};

// One way a run can end, and what must be seen of it.
struct Row {
  const char* what;
  const wchar_t* args;
  // A plain function pointer, so the lambdas in the table cannot capture anything; all they need
  // has to come from the fake or from constants.
  void (*configure)(FakePlatform&);
  // The exit code, and also the number that the box and the ping must show where they are
  // expected.
  DWORD code;
  // False for failures before the folder exists and also for successful runs, in which the flow
  // makes no delete call.
  bool deleted;
  bool box;
  bool ping;
};

// For rows in which the arguments alone bring about the ending.
void NoChange(FakePlatform&) {}

std::wstring Repeat(wchar_t c, size_t n) { return std::wstring(n, c); }

// A temp path ("C:\ttt...\") that makes the scratch folder, which adds
// "zup1a2b3c4" to it, exactly folder_length units long. The setup path adds
// "\2.4.1591.6512\ZorvanUpdaterSetup.exe" (37 units) to the folder.
std::wstring TempPathForFolderLength(size_t folder_length) {
  // The 10 is "zup1a2b3c4" and the 4 is "C:\" with the closing backslash. For 260 this gives 246
  // letters, a temp path of 250 and a folder path of 260. A folder_length below 14 would wrap
  // around, as size_t is unsigned.
  return L"C:\\" + Repeat(L't', folder_length - 10 - 4) + L"\\";
}

// Codes come in two forms. Failed system queries and folder creation end with a folded HRESULT,
// while failed program starts keep their plain number: error 5 from the version query gives
// 0x80070005, but from the follow-up start it gives 5. Extraction and tag reading are cut to their
// low 16 bits, so 0x8007000D gives 13. The first row expects a box despite -hidden because the
// version is checked before the switches are applied.
const Row kRows[] = {
    {"version query fails", L"-hidden", [](FakePlatform& p) { p.version_error = 5; },
     0x80070005, false, true, true},
    {"unknown switch before -hidden", L"-foo -hidden", NoChange, 87, false, true, true},
    {"unknown switch after -hidden", L"-hidden -foo", NoChange, 87, false, false, true},
    {"own path unreadable", L"", [](FakePlatform& p) { p.own_path_error = 8; }, 0x80070008, false,
     true, true},
    {"temp path unreadable", L"", [](FakePlatform& p) { p.temp_path_error = 3; }, 0x80070003,
     false, true, true},
    {"own path read without error but empty", L"", [](FakePlatform& p) { p.own_path = L""; },
     0x80004005, false, true, true},
    {"scratch folder path of 260", L"",
     [](FakePlatform& p) { p.temp_path = TempPathForFolderLength(260); }, 161, false,
     true, true},
    {"scratch folder name taken at every try", L"",
     [](FakePlatform& p) {
       p.create_folder_error = 183;
       // More values than the run can use: the tick count names the first of the eight tries and
       // random values the other seven. Two are left, so the run ends because of the limit on
       // tries and not because the source ran dry.
       p.random_values = {1, 2, 3, 4, 5, 6, 7, 8, 9};
     },
     0x800700B7, false, true, true},
    {"scratch folder not created for want of rights", L"",
     [](FakePlatform& p) { p.create_folder_error = 5; }, 0x80070005, false, true, true},
    {"extraction fails", L"", [](FakePlatform& p) { p.extract_result = 0x8007000D; }, 13, true,
     true, true},
    {"extraction fails with no Win32 number in the low bits", L"",
     [](FakePlatform& p) { p.extract_result = static_cast<HRESULT>(0x80070000); }, 0x80070000,
     true, true, true},
    {"setup path of 260", L"",
     [](FakePlatform& p) { p.temp_path = TempPathForFolderLength(260 - 37); },
     161, true, true, true},
    {"own image unreadable for the tag", L"",
     [](FakePlatform& p) { p.read_tag_result = 0x8007006E; }, 110, true, true, true},
    {"inner setup command line of 2083", L"", [](FakePlatform& p) {
       // The 16 units are "-install -extra ", so the line is 2083 long. That still fits the flow's
       // buffer of 2084 with its terminating zero, so it is the explicit limit of 2082 that
       // rejects it with ERROR_INVALID_DATA.
       p.image_tag = Repeat(L'x', 2083 - 16);
     }, 13, true, true, true},
    {"inner setup not started", L"", [](FakePlatform& p) { p.launches = {{2, 0}}; }, 2, true,
     true, true},
    {"inner setup timed out", L"", [](FakePlatform& p) { p.launches = {{kTimeout, 0}}; }, 1460,
     true, true, true},
    {"inner setup timed out, hidden", L"-hidden",
     [](FakePlatform& p) { p.launches = {{kTimeout, 0}}; }, 1460, true, false, true},
    {"elevation declined, -call run succeeded", L"",
     [](FakePlatform& p) { p.launches = {{kDeclined, 0}, {0, 0}}; }, 1223, true, false, true},
    {"elevation declined, -call run failed", L"",
     [](FakePlatform& p) { p.launches = {{kDeclined, 0}, {2, 0}}; }, 1223, true, true, true},
    {"elevation declined, -call run failed, -au", L"-au",
     [](FakePlatform& p) { p.launches = {{kDeclined, 0}, {2, 0}}; }, 1223, true, false, true},
    {"inner setup exit code negative", L"",
     [](FakePlatform& p) { p.launches = {{0, static_cast<LONG>(0x80420061)}}; }, 0x80420061, true,
     false, true},
    {"inner setup succeeded with -au", L"-au", [](FakePlatform& p) { p.launches = {{0, 0}}; }, 0,
     false, false, false},
    {"inner setup positive exit code with -au", L"-au",
     [](FakePlatform& p) { p.launches = {{0, 5}}; }, 0, false, false, false},
    {"follow-up timed out", L"", [](FakePlatform& p) { p.launches = {{0, 0}, {kTimeout, 0}}; },
     1460, true, false, true},
    {"follow-up not started", L"", [](FakePlatform& p) { p.launches = {{0, 0}, {5, 0}}; }, 5, true,
     true, true},
    {"follow-up exit code negative", L"",
     [](FakePlatform& p) { p.launches = {{0, 0}, {0, static_cast<LONG>(0x800704C7)}}; },
     0x800704C7, true, true, true},
    {"follow-up exit code negative, minimum_ui", L"-minimum_ui",
     [](FakePlatform& p) { p.launches = {{0, 0}, {0, -1}}; }, 0xFFFFFFFF, true, true, true},
    {"success", L"", [](FakePlatform& p) { p.launches = {{0, 0}, {0, 0}}; }, 0, false, false,
     false},
    {"inner setup exit code 1 counts as success", L"",
     [](FakePlatform& p) { p.launches = {{0, 1}, {0, 3}}; }, 0, false, false, false},
};

TEST(InstallFlow, EndsEveryWayWithTheRightCodeFolderBoxAndPing) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.what);
    // A new fake for each row, as events and unused answers would otherwise carry over into the
    // next one.
    FakePlatform p;
    row.configure(p);
    EXPECT_EQ(row.code, RunInstallFlow(p, row.args));
    EXPECT_EQ(row.deleted, p.Did(L"delete"));
    EXPECT_EQ(row.box, p.Did(L"box"));
    EXPECT_EQ(row.ping, p.Did(L"ping"));
    // A missing event fails the test here instead of reading events[-1].
    if (row.ping) {
      const int ping = p.Index(L"ping");
      ASSERT_NE(-1, ping);
      EXPECT_EQ(L"ping " + FakePlatform::Hex(row.code), p.events[ping]);
    }
    if (row.box) {
      const int box = p.Index(L"box");
      ASSERT_NE(-1, box);
      EXPECT_EQ(L"box " + FakePlatform::Hex(row.code), p.events[box]);
    }
    // A failed run ends in a fixed order: folder, box, ping, anchor window.
    std::vector<std::wstring> tail;
    for (const std::wstring& e : p.events) {
      if (e.rfind(L"delete", 0) == 0 || e.rfind(L"box", 0) == 0 || e.rfind(L"ping", 0) == 0 ||
          e == L"destroy") {
        // Cuts the event down to its first word, so that folder names and codes do not matter for
        // the order. "destroy" has no blank; find then returns npos and substr keeps the whole
        // word.
        tail.push_back(e.substr(0, e.find(L' ')));
      }
    }
    std::vector<std::wstring> expected;
    if (row.deleted) expected.push_back(L"delete");
    if (row.box) expected.push_back(L"box");
    if (row.ping) expected.push_back(L"ping");
    // Expected without a condition: successful runs release the anchor window too.
    expected.push_back(L"destroy");
    EXPECT_EQ(expected, tail);
    // Catches a run that reaches the right code too early, for example one that never starts the
    // follow-up although an answer was scripted for it.
    EXPECT_TRUE(p.launches.empty()) << "a scripted program start did not happen";
  }
}

TEST(InstallFlow, RefusesUnsupportedWindowsWithItsOwnBoxEvenWhenQuiet) {
  struct Version {
    DWORD major, minor;
    bool supported;
  };
  const Version versions[] = {{5, 0, false}, {5, 1, true}, {5, 2, false}, {6, 0, true},
                              {6, 1, true},  {6, 2, false}, {10, 0, false}};
  for (const Version& v : versions) {
    // The quiet switches must make no difference, because the flow refuses the system before it
    // applies any switch.
    for (const wchar_t* args : {L"", L"-hidden -au"}) {
      FakePlatform p;
      p.major = v.major;
      p.minor = v.minor;
      // Enough answers for a complete run on a supported version. With -au only the first is used,
      // and the second is left without a check.
      p.launches = {{0, 0}, {0, 0}};
      const DWORD code = RunInstallFlow(p, args);
      if (v.supported) {
        EXPECT_FALSE(p.Did(L"unsupported box")) << v.major << "." << v.minor;
        continue;
      }
      EXPECT_EQ(kUnsupportedWindowsCode, code);
      // Compares the complete list, which also proves that no folder was created, nothing
      // extracted and no program started.
      EXPECT_EQ((std::vector<std::wstring>{L"unsupported box", L"ping 80420062", L"destroy"}),
                p.events);
      EXPECT_EQ(args, p.ping_lines.at(0));
    }
  }
}

TEST(InstallFlow, UnsupportedWindowsWithoutBoxTextsFallsBackToTheInstallFailedBox) {
  FakePlatform p;
  p.major = 5;
  p.minor = 0;
  p.unsupported_box_texts = false;
  // Without its own texts the run takes the common failure path and shows the ordinary box.
  // -hidden does not suppress that box, as the switches have not been applied yet.
  EXPECT_EQ(0x80070716u, RunInstallFlow(p, L"-hidden"));
  EXPECT_EQ((std::vector<std::wstring>{L"box 80070716", L"ping 80070716", L"destroy"}), p.events);

  // A failed text load that left no last error still ends as a failure.
  FakePlatform q;
  q.major = 5;
  q.minor = 0;
  q.unsupported_box_texts = false;
  // With a last error of 0 the flow takes the fallback it passed for this case, the
  // unsupported-Windows code, instead of the general E_FAIL.
  q.unsupported_box_error = 0;
  EXPECT_EQ(kUnsupportedWindowsCode, RunInstallFlow(q, L""));
}

TEST(InstallFlow, BuildsTheCommandLinesOfEachCase) {
  struct Case {
    const char* what;
    const wchar_t* args;
    std::vector<Launch> launches;
    std::vector<std::wstring> parameters;
    std::vector<DWORD> timeouts;
  };
  // The report run's -2143158244 is 0x8042001C printed as a signed number: 2151809052 -
  // 4294967296. The two blanks at the end of the -au line come from its template, whose insert is
  // empty, and belong to the expected text. Where -hidden and -minimum_ui are both given, the
  // follow-up gets only -hidden.
  const Case cases[] = {
      {"au", L"-au -tag=brand=ABCD -hidden", {{0, 0}}, {L"-install -silent  "}, {1200000}},
      {"plain, no tag", L"", {{0, 0}, {0, 0}},
       {L"-install", L"-trampoline -t \"C:\\T\\zup1a2b3c4\""}, {2400000, 60000}},
      {"hidden, tag", L"-hidden -tag=brand=ABCD", {{0, 0}, {0, 0}},
       {L"-install -hidden -extra brand=ABCD",
        L"-trampoline -t \"C:\\T\\zup1a2b3c4\" -extra brand=ABCD -hidden"},
       {2400000, 3600000}},
      {"elevation declined, tag", L"-tag=brand=ABCD", {{kDeclined, 0}, {0, 0}},
       {L"-install -extra brand=ABCD", L"-call -extra brand=ABCD -error -2143158244"},
       {2400000, INFINITE}},
      {"elevation declined, no tag", L"", {{kDeclined, 0}, {0, 0}},
       {L"-install", L"-call -error -2143158244"}, {2400000, INFINITE}},
      {"elevation declined with -au keeps a -tag= tag undecoded", L"-au -tag={ESC}a%3Db",
       {{kDeclined, 0}, {0, 0}},
       {L"-install -silent  ", L"-call -extra {ESC}a%3Db -error -2143158244"},
       {1200000, INFINITE}},
      {"success, minimum_ui, tag", L"-minimum_ui -tag=brand=ABCD", {{0, 0}, {0, 0}},
       {L"-install -extra brand=ABCD",
        L"-trampoline -t \"C:\\T\\zup1a2b3c4\" -extra brand=ABCD -minimum_ui"},
       {2400000, 60000}},
      {"success, hidden, no tag", L"-hidden", {{0, 0}, {0, 0}},
       {L"-install -hidden", L"-trampoline -t \"C:\\T\\zup1a2b3c4\" -hidden"},
       {2400000, 3600000}},
      {"hidden and minimum_ui", L"-minimum_ui -hidden", {{0, 0}, {0, 0}},
       {L"-install -hidden", L"-trampoline -t \"C:\\T\\zup1a2b3c4\" -hidden"},
       {2400000, 3600000}},
      {"quoted tag stays one argument", L"-tag=\"brand=ABCD lang=en\"", {{0, 0}, {0, 0}},
       {L"-install -extra \"brand=ABCD lang=en\"",
        L"-trampoline -t \"C:\\T\\zup1a2b3c4\" -extra \"brand=ABCD lang=en\""},
       {2400000, 60000}},
      {"escaped tag is decoded", L"-tag={ESC}brand%3DABCD", {{0, 0}, {0, 0}},
       {L"-install -extra brand=ABCD",
        L"-trampoline -t \"C:\\T\\zup1a2b3c4\" -extra brand=ABCD"},
       {2400000, 60000}},
      {"marker alone gives no tag", L"-tag={ESC}", {{0, 0}, {0, 0}},
       {L"-install", L"-trampoline -t \"C:\\T\\zup1a2b3c4\""}, {2400000, 60000}},
      {"lower-case marker is not decoded", L"-tag={esc}a%3Db", {{0, 0}, {0, 0}},
       {L"-install -extra {esc}a%3Db", L"-trampoline -t \"C:\\T\\zup1a2b3c4\" -extra {esc}a%3Db"},
       {2400000, 60000}},
      {"percent signs in a tag are copied as they are", L"-tag=%1!s!%2", {{0, 0}, {0, 0}},
       {L"-install -extra %1!s!%2", L"-trampoline -t \"C:\\T\\zup1a2b3c4\" -extra %1!s!%2"},
       {2400000, 60000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakePlatform p;
    p.launches.assign(c.launches.begin(), c.launches.end());
    RunInstallFlow(p, c.args);
    // Comparing whole vectors also checks the number of starts, so a missing or extra program run
    // fails here even though the exit code is ignored.
    EXPECT_EQ(c.parameters, p.launch_parameters);
    EXPECT_EQ(c.timeouts, p.launch_timeouts);
  }
}

TEST(InstallFlow, TakesAnUnforeseeableNameWhereTheScratchFolderNameIsTaken) {
  const std::wstring random_folder = std::wstring(kTemp) + L"zupdeadbeef";
  struct Case {
    const char* what;
    std::map<std::wstring, DWORD> taken;
    std::deque<DWORD> random_values;
    DWORD code;
    std::vector<std::wstring> tried;
  };
  // The random value 0 gives the name "zup0", since the number is not padded. Only the two errors
  // that mean a name is taken lead to another try; access denied ends the run after the first,
  // although a random value is available.
  const Case cases[] = {
      {"a folder of the tick's name", {{kFolder, ERROR_ALREADY_EXISTS}}, {0xDEADBEEF}, 0,
       {kFolder, random_folder}},
      {"a file of the tick's name", {{kFolder, ERROR_FILE_EXISTS}}, {0xDEADBEEF}, 0,
       {kFolder, random_folder}},
      {"the first random name taken too",
       {{kFolder, ERROR_ALREADY_EXISTS}, {std::wstring(kTemp) + L"zup0", ERROR_ALREADY_EXISTS}},
       {0, 0xDEADBEEF}, 0, {kFolder, std::wstring(kTemp) + L"zup0", random_folder}},
      {"no random value to be had", {{kFolder, ERROR_ALREADY_EXISTS}}, {}, 0x800700B7,
       {kFolder}},
      {"another failure is not retried", {{kFolder, ERROR_ACCESS_DENIED}}, {0xDEADBEEF},
       0x80070005, {kFolder}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakePlatform p;
    p.taken = c.taken;
    p.random_values = c.random_values;
    // A run that fails at the folder must start no program. With the queue left empty, any start
    // would fail the test by itself.
    if (c.code == 0) p.launches = {{0, 0}, {0, 0}};
    EXPECT_EQ(c.code, RunInstallFlow(p, L"-hidden"));
    std::vector<std::wstring> tried;
    for (const std::wstring& e : p.events) {
      // The 7 is the length of "create ", which leaves the bare path.
      if (e.rfind(L"create ", 0) == 0) tried.push_back(e.substr(7));
    }
    EXPECT_EQ(c.tried, tried);
    if (c.code == 0) {
      EXPECT_EQ(random_folder, p.created_folder);
      EXPECT_TRUE(p.Did(L"extract " + random_folder));
      EXPECT_EQ(L"-trampoline -t \"" + random_folder + L"\" -hidden", p.launch_parameters.at(1));
    }
    // Holds for both kinds of case: a successful run makes no delete call, and a failed one never
    // created a folder of its own.
    EXPECT_FALSE(p.Did(L"delete")) << "a folder that was there before is never deleted";
  }

  // The number of tries is bounded, whatever the random source gives.
  FakePlatform p;
  p.create_folder_error = ERROR_ALREADY_EXISTS;
  // The same value again and again, far more often than needed, so that only the limit can end the
  // loop.
  p.random_values = std::deque<DWORD>(100, 7);
  EXPECT_EQ(0x800700B7u, RunInstallFlow(p, L"-hidden"));
  size_t tries = 0;
  // The comparison adds 1 for each creation attempt and 0 for any other event.
  for (const std::wstring& e : p.events) tries += e.rfind(L"create ", 0) == 0;
  EXPECT_EQ(kScratchFolderNameTries, tries);
}

TEST(InstallFlow, StartsTheProgramsFromTheScratchFolder) {
  FakePlatform p;
  // A declined elevation with a successful report run takes the longest way through the flow: both
  // programs start, the folder is deleted and the ping is sent. No box is expected, because the
  // report run has succeeded.
  p.launches = {{kDeclined, 0}, {0, 0}};
  RunInstallFlow(p, L"");
  EXPECT_EQ((std::vector<std::wstring>{std::wstring(L"create ") + kFolder,
                                       std::wstring(L"extract ") + kFolder, L"read tag",
                                       std::wstring(L"launch ") + kSetup,
                                       std::wstring(L"launch ") + kUpdater,
                                       std::wstring(L"delete ") + kFolder, L"ping 4c7",
                                       L"destroy"}),
            p.events);
}

TEST(InstallFlow, ReadsTheImageTagOnlyWithoutATagSwitchAndWithoutAu) {
  struct Case {
    const wchar_t* args;
    bool reads;
    std::wstring setup_line;
  };
  // An empty -tag= counts as no tag, so the image is still read. With -au the image is left alone
  // even though it has a tag.
  const Case cases[] = {
      {L"", true, L"-install -extra brand=IMG"},
      {L"-tag=", true, L"-install -extra brand=IMG"},
      {L"-tag=brand=ARG", false, L"-install -extra brand=ARG"},
      {L"-au", false, L"-install -silent  "},
  };
  for (const Case& c : cases) {
    FakePlatform p;
    p.image_tag = L"brand=IMG";
    p.launches = {{0, 0}, {0, 0}};
    RunInstallFlow(p, c.args);
    EXPECT_EQ(c.reads, p.Did(L"read tag")) << c.args;
    ASSERT_FALSE(p.launch_parameters.empty());
    EXPECT_EQ(c.setup_line, p.launch_parameters[0]) << c.args;
  }
}

// The tag as a rewritten signed copy could carry it {ESC}-encoded: every
// character but letters, digits and '=' as %XX.
std::wstring EscapeEncoded(const std::wstring& text) {
  std::wstring out = L"{ESC}";
  for (const wchar_t c : text) {
    if (iswalnum(c) || c == L'=') {
      out += c;
    } else {
      wchar_t hex[4];
      // The buffer holds the percent sign, two digits and the terminating zero, so this works only
      // for characters up to 0xFF. The encoded cases must stay within that; a blank becomes %20
      // and a yen sign %A5.
      swprintf(hex, 4, L"%%%02X", static_cast<unsigned>(c));
      out += hex;
    }
  }
  return out;
}

// Where a tag comes from: the image (as it stands, or {ESC}-encoded) or a
// -tag= switch (as written, or {ESC}-encoded).
enum class Source { kImage, kEncodedImage, kSwitch, kEncodedSwitch };

// Runs the flow with the tag given by `source` and the programs' starts.
FakePlatform RunWithTag(Source source, const std::wstring& tag, const std::wstring& more_args,
                        std::initializer_list<Launch> launches, UINT code_page = 1252) {
  FakePlatform p;
  p.ansi_code_page = code_page;
  p.launches = launches;
  std::wstring args = more_args;
  switch (source) {
    case Source::kImage: p.image_tag = tag; break;
    case Source::kEncodedImage: p.image_tag = EscapeEncoded(tag); break;
    // The tag is appended without any quoting, so it has to be a single token of the line already.
    // The encoded form below can carry any blank or quote, as these become %XX.
    case Source::kSwitch: args += L" -tag=" + tag; break;
    case Source::kEncodedSwitch: args += L" -tag=" + EscapeEncoded(tag); break;
  }
  RunInstallFlow(p, args.c_str());
  return p;
}

// Every tag reaches the programs as exactly one argument, as its writer meant
// it: as written when their splitting (blanks and tabs separate, quotes group,
// backslashes count only before a quote) reads it as one argument already,
// else quoted, so that its text arrives whole. Whatever its source, on each
// line: the inner setup's, the follow-up run's, with -hidden, and the report
// run's after a declined elevation.
TEST(InstallFlow, PassesEveryTagAsExactlyOneArgumentQuotingOnlyWhatWouldSplit) {
  struct Case {
    const wchar_t* tag;
    const wchar_t* written;   // on the lines
    const wchar_t* received;  // as the programs read it
    bool control;             // holds a control character: an image tag is dropped
  };
  const Case cases[] = {
      // One argument already: as written, quotes and backslashes included.
      {L"brand=ABCD", L"brand=ABCD", L"brand=ABCD", false},
      {L"brand=ABCD&lang=en", L"brand=ABCD&lang=en", L"brand=ABCD&lang=en", false},
      {L"path=a\\b", L"path=a\\b", L"path=a\\b", false},
      {L"trail\\", L"trail\\", L"trail\\", false},
      {L"caf\x00E9&brand=X", L"caf\x00E9&brand=X", L"caf\x00E9&brand=X", false},
      {L"\"brand=ABCD lang=en\"", L"\"brand=ABCD lang=en\"", L"brand=ABCD lang=en", false},
      {L"\"a b\"", L"\"a b\"", L"a b", false},
      {L"brand=A\\\"B", L"brand=A\\\"B", L"brand=A\"B", false},
      {L"\"brand=ABCD\\\" -silent\"", L"\"brand=ABCD\\\" -silent\"", L"brand=ABCD\" -silent",
       false},
      {L"x\"y z\"", L"x\"y z\"", L"xy z", false},
      {L"brand=A\r\nB", L"brand=A\r\nB", L"brand=A\r\nB", true},  // no separator for them
      // It would split, take in what follows, or the programs' two ways of
      // reading it differ: quoted, its text whole.
      {L"appname=Zorvan Updater&brand=ABCD", L"\"appname=Zorvan Updater&brand=ABCD\"",
       L"appname=Zorvan Updater&brand=ABCD", false},
      {L"brand=ABCD -silent", L"\"brand=ABCD -silent\"", L"brand=ABCD -silent", false},
      {L"brand=ABCD\\ -silent", L"\"brand=ABCD\\ -silent\"", L"brand=ABCD\\ -silent", false},
      {L"brand=ABCD\\\" -silent", L"\"brand=ABCD\\\\\\\" -silent\"", L"brand=ABCD\\\" -silent",
       false},
      {L"\"brand=ABCD", L"\"\\\"brand=ABCD\"", L"\"brand=ABCD", false},  // ends inside quotes
      {L"brand=\"ABCD -silent", L"\"brand=\\\"ABCD -silent\"", L"brand=\"ABCD -silent", false},
      {L"\"brand=\"\"ABCD -silent\"", L"\"\\\"brand=\\\"\\\"ABCD -silent\\\"\"",
       L"\"brand=\"\"ABCD -silent\"", false},  // "" inside quotes
      {L"\"a\\\\\" b\"", L"\"\\\"a\\\\\\\\\\\" b\\\"\"", L"\"a\\\\\" b\"", false},
      {L"dir=C:\\a b\\", L"\"dir=C:\\a b\\\\\"", L"dir=C:\\a b\\", false},
      {L"x\\\\ y\\\\", L"\"x\\\\ y\\\\\\\\\"", L"x\\\\ y\\\\", false},
      {L"brand=A\t-silent", L"\"brand=A\t-silent\"", L"brand=A\t-silent", true},
  };
  const std::wstring follow_up = L"-trampoline -t \"C:\\T\\zup1a2b3c4\"";
  for (const Case& c : cases) {
    for (const Source source :
         {Source::kImage, Source::kEncodedImage, Source::kSwitch, Source::kEncodedSwitch}) {
      const std::wstring tag = c.tag;
      // A switch as written must be one token of the stub's own line.
      if (source == Source::kSwitch &&
          SplitCommandLine((L"-tag=" + tag).c_str()) != std::vector<std::wstring>{L"-tag=" + tag}) {
        // For example, brand=ABCD -silent would reach the stub as a tag and a separate switch,
        // which tests something else. Such tags are still covered by the other three sources.
        continue;
      }
      SCOPED_TRACE(testing::Message() << "source " << static_cast<int>(source) << ": " << c.tag);
      // Control characters count only against image tags; the same text from a -tag= switch is
      // passed on.
      const bool dropped =
          c.control && (source == Source::kImage || source == Source::kEncodedImage);
      const std::wstring extra = dropped ? L"" : std::wstring(L" -extra ") + c.written;
      const std::vector<std::wstring> received =
          dropped ? std::vector<std::wstring>{} : std::vector<std::wstring>{L"-extra", c.received};
      auto with = [](std::vector<std::wstring> head, const std::vector<std::wstring>& tail) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
      };

      const FakePlatform run = RunWithTag(source, tag, L"", {{0, 0}, {0, 0}});
      EXPECT_EQ((std::vector<std::wstring>{L"-install" + extra, follow_up + extra}),
                run.launch_parameters);
      // Checks the line a second time by splitting it into arguments, so a mistake in the table's
      // expected quoting cannot pass just because the flow writes the same text.
      EXPECT_EQ(with({L"-install"}, received), ReceivedArguments(run.launch_parameters.at(0)));
      EXPECT_EQ(with({L"-trampoline", L"-t", L"C:\\T\\zup1a2b3c4"}, received),
                ReceivedArguments(run.launch_parameters.at(1)));

      // On the setup line -hidden stands before the tag, on the follow-up line after it. The
      // second place matters: a tag that ends inside open quotes would swallow the switch.
      const FakePlatform hidden = RunWithTag(source, tag, L"-hidden", {{0, 0}, {0, 0}});
      EXPECT_EQ((std::vector<std::wstring>{L"-install -hidden" + extra,
                                           follow_up + extra + L" -hidden"}),
                hidden.launch_parameters);
      EXPECT_EQ(with(with({L"-trampoline", L"-t", L"C:\\T\\zup1a2b3c4"}, received), {L"-hidden"}),
                ReceivedArguments(hidden.launch_parameters.at(1)));

      // Here -error and its number follow the tag, so the split must return them as two arguments
      // of their own.
      const FakePlatform declined = RunWithTag(source, tag, L"", {{kDeclined, 0}, {0, 0}});
      EXPECT_EQ((std::vector<std::wstring>{L"-install" + extra,
                                           L"-call" + extra + L" -error -2143158244"}),
                declined.launch_parameters);
      EXPECT_EQ(with(with({L"-call"}, received), {L"-error", L"-2143158244"}),
                ReceivedArguments(declined.launch_parameters.at(1)));
    }
  }
}

TEST(InstallFlow, DropsAnImageTagWithControlCharacters) {
  const wchar_t* const hostile[] = {
      L"brand=ABCD\t-silent",  L"brand=ABCD\r\n-silent", L"brand=ABCD\x0B-silent", L"brand=ABCD\x1F",
      L"brand=ABCD\x7F",        L"brand=ABCD\x0085-silent", L"\"brand=ABCD\x01 x\"",
  };
  const std::wstring follow_up = L"-trampoline -t \"C:\\T\\zup1a2b3c4\"";
  for (const wchar_t* tag : hostile) {
    // In the encoded form the control characters appear only after decoding, so these cases fail
    // if the flow looks for them before it unescapes the tag.
    for (const Source source : {Source::kImage, Source::kEncodedImage}) {
      SCOPED_TRACE(testing::Message() << "source " << static_cast<int>(source) << ": " << tag);
      EXPECT_EQ((std::vector<std::wstring>{L"-install", follow_up}),
                RunWithTag(source, tag, L"", {{0, 0}, {0, 0}}).launch_parameters);
      EXPECT_EQ((std::vector<std::wstring>{L"-install -hidden", follow_up + L" -hidden"}),
                RunWithTag(source, tag, L"-hidden", {{0, 0}, {0, 0}}).launch_parameters);
      EXPECT_EQ((std::vector<std::wstring>{L"-install", L"-call -error -2143158244"}),
                RunWithTag(source, tag, L"", {{kDeclined, 0}, {0, 0}}).launch_parameters);
    }
  }
}

// A program that reads its line in the ANSI code page gets it converted with
// best fit (the real conversion here, in the code page of each row): a tag in
// which that makes a quote, blank or tab that the wide text does not have, or
// a backslash in a run that a quote ends (the closing quote of a quoted tag
// too), is passed by no source, for no writing of it is one argument there.
// The same tag goes on where the code page keeps it apart, and so does one
// whose best-fit backslash no quote follows: it splits nothing.
TEST(InstallFlow, DropsATagThatTheAnsiCodePageWouldSplitOtherwise) {
  // Kept as a separate literal because a \x escape takes in every hex digit that follows: a B
  // written directly after FF02 would become part of the character. The split literals before
  // "100" in the table have the same reason.
  const wchar_t kFullwidthQuote[] = L"\xFF02";
  const wchar_t kIdeographicSpace[] = L"\x3000";
  struct Case {
    const char* what;
    UINT code_page;
    Source source;
    std::wstring tag;
    std::wstring written;  // empty: dropped
  };
  // In the first row, quoting would write "x¥\" -evil". Code page 932 turns the yen sign into a
  // backslash, so two backslashes stand before the inner quote; they are read as one backslash and
  // a closing quote, and -evil becomes an argument of its own. In price=¥100 the new backslash has
  // no quote after it and stays literal, so the tag is kept.
  const Case cases[] = {
      {"yen sign, a backslash in 932", 932, Source::kEncodedImage, L"x\x00A5\" -evil", L""},
      {"yen sign, kept in 1252", 1252, Source::kEncodedImage, L"x\x00A5\" -evil",
       L"\"x\x00A5\\\" -evil\""},
      {"yen sign in a switch, 932", 932, Source::kEncodedSwitch, L"x\x00A5\" -evil", L""},
      {"fullwidth quote, a quote in 1252", 1252, Source::kSwitch,
       std::wstring(L"\"x") + kFullwidthQuote + L" -evil\"", L""},
      {"fullwidth quote, kept in 932", 932, Source::kSwitch,
       std::wstring(L"\"x") + kFullwidthQuote + L" -evil\"",
       std::wstring(L"\"x") + kFullwidthQuote + L" -evil\""},
      {"fullwidth quote alone, 1252", 1252, Source::kSwitch,
       std::wstring(L"brand=A") + kFullwidthQuote + L"B", L""},
      {"fullwidth backslash inside our quotes, 1252", 1252, Source::kSwitch,
       L"x\xFF3C\"y", L""},
      {"ideographic space, a blank in 1252", 1252, Source::kSwitch,
       std::wstring(L"brand=A") + kIdeographicSpace + L"-evil", L""},
      {"ideographic space, kept in 932", 932, Source::kSwitch,
       std::wstring(L"brand=A") + kIdeographicSpace + L"-evil",
       std::wstring(L"brand=A") + kIdeographicSpace + L"-evil"},
      {"a letter that 1252 lacks becomes ?, which splits nothing", 1252, Source::kImage,
       L"brand=\x4E2D", L"brand=\x4E2D"},
      {"yen sign that no quote follows, 932", 932, Source::kEncodedImage,
       L"price=\x00A5" L"100", L"price=\x00A5" L"100"},
      {"yen sign that no quote follows, in a switch, 932", 932, Source::kSwitch,
       L"price=\x00A5" L"100", L"price=\x00A5" L"100"},
      {"won sign that no quote follows, 949", 949, Source::kSwitch, L"price=\x20A9" L"100",
       L"price=\x20A9" L"100"},
      {"yen sign before the closing quote of ours, 932", 932, Source::kEncodedImage,
       L"a b\x00A5", L""},
      {"yen sign before the closing quote of ours, kept in 1252", 1252, Source::kEncodedImage,
       L"a b\x00A5", L"\"a b\x00A5\""},
      {"yen sign before an inner quote, 932", 932, Source::kSwitch, L"\"a b\x00A5\"", L""},
  };
  const std::wstring follow_up = L"-trampoline -t \"C:\\T\\zup1a2b3c4\"";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::wstring extra = c.written.empty() ? L"" : L" -extra " + c.written;
    const FakePlatform run = RunWithTag(c.source, c.tag, L"", {{0, 0}, {0, 0}}, c.code_page);
    EXPECT_EQ((std::vector<std::wstring>{L"-install" + extra, follow_up + extra}),
              run.launch_parameters);
    const FakePlatform declined =
        RunWithTag(c.source, c.tag, L"", {{kDeclined, 0}, {0, 0}}, c.code_page);
    // The report run's line is built from the same checked tag, so a dropped one must be missing
    // here as well.
    EXPECT_EQ(L"-call" + extra + L" -error -2143158244", declined.launch_parameters.at(1));
  }
  // With -au the tag only reaches the report run's line, undecoded, by the
  // same rule.
  FakePlatform au;
  // The inner setup's line never carries the tag with -au, so declining the elevation is what
  // brings about the one line that could show it.
  au.launches = {{kDeclined, 0}, {0, 0}};
  RunInstallFlow(au, (std::wstring(L"-au -tag=brand=A") + kFullwidthQuote + L"B").c_str());
  EXPECT_EQ((std::vector<std::wstring>{L"-install -silent  ", L"-call -error -2143158244"}),
            au.launch_parameters);
}

TEST(InstallFlow, PingSearchesTheInnerSetupLineOnceItIsBuilt) {
  FakePlatform before;
  // Reading the tag fails before the inner setup's line exists, so the ping still gets the stub's
  // own arguments, here "-tag=".
  before.read_tag_result = 0x8007006E;
  RunInstallFlow(before, L"-tag=");
  EXPECT_EQ(L"-tag=", before.ping_lines.at(0));

  FakePlatform after;
  after.image_tag = L"brand=ABCD";
  after.launches = {{kTimeout, 0}};
  // -minimum_ui is not passed to the inner setup, so its absence from the ping line shows that the
  // built line has replaced the original one.
  RunInstallFlow(after, L"-minimum_ui");
  EXPECT_EQ(L"-install -extra brand=ABCD", after.ping_lines.at(0));
}

TEST(InstallFlow, AppliesTheLengthRulesAtTheirLimits) {
  // The scratch folder is the temp path + "zup1a2b3c4" (10 units); the setup
  // path adds 1 + 13 + 1 + 22 = 37 units to it.
  struct PathCase {
    size_t folder_length;
    DWORD code;  // 0: the run got past the path checks
  };
  // A folder of 259 passes its own check, but the setup path of 296 then fails, so the code is 161
  // after the folder was created. At 260 the folder itself is refused. A folder of 222 gives a
  // setup path of exactly 259 and passes; 223 gives 260 and fails.
  const PathCase path_cases[] = {{259, 161}, {260, 161}, {259 - 37, 0}, {260 - 37, 161}};
  for (const PathCase& c : path_cases) {
    FakePlatform p;
    p.temp_path = TempPathForFolderLength(c.folder_length);
    p.launches = {{0, 0}, {0, 0}};
    const DWORD code = RunInstallFlow(p, L"");
    EXPECT_EQ(c.code, code) << c.folder_length;
    if (c.folder_length == 259) {
      EXPECT_TRUE(p.Did(L"create")) << "259 is a valid folder path";
    }
  }

  // "-install -extra " is 16 units: a tag of 2066 gives a line of 2082.
  struct LineCase {
    size_t tag_length;
    DWORD code;
    size_t starts;
  };
  // The tag of 3000 does not fit the format buffer, so formatting itself fails with length 0; the
  // 2083 line is formatted and then refused. Both end with 13.
  const LineCase line_cases[] = {{2082 - 16, 1460, 1}, {2083 - 16, 13, 0}, {3000, 13, 0}};
  for (const LineCase& c : line_cases) {
    FakePlatform p;
    p.image_tag = std::wstring(c.tag_length, L'x');
    p.launches.clear();
    // A time-out ends the run right after the inner setup. With a success instead, the follow-up
    // line, which adds 40 units to the tag rather than 16, would be too long and give 13.
    for (size_t i = 0; i < c.starts; ++i) p.launches.push_back({kTimeout, 0});
    EXPECT_EQ(c.code, RunInstallFlow(p, L"")) << c.tag_length;
    ASSERT_EQ(c.starts, p.launch_parameters.size()) << c.tag_length;
    if (c.starts) {
      EXPECT_EQ(2082u, p.launch_parameters[0].size());
    }
  }
}

TEST(InstallFlow, DoesNotStartAnOverlongReportRunAfterDeclinedElevation) {
  // The inner setup line fits (2082), but "-call -extra TAG -error -2143158244"
  // does not: the report run is not started and the box rule stays in force.
  FakePlatform p;
  p.image_tag = std::wstring(2082 - 16, L'x');
  // Only one answer is scripted, so an attempt to start the report run would also fail the test.
  // Its line would be 13 + 2066 + 19 = 2098 units long.
  p.launches = {{kDeclined, 0}};
  EXPECT_EQ(1223u, RunInstallFlow(p, L""));
  EXPECT_EQ(1u, p.launch_parameters.size());
  EXPECT_TRUE(p.Did(L"box 4c7"));
}

TEST(InstallFlow, FollowUpLineAtTheLengthLimit) {
  // "-trampoline -t \"C:\\T\\zup1a2b3c4\" -extra " is 40 units.
  for (size_t extra : {size_t{0}, size_t{1}}) {
    FakePlatform p;
    // A tag of 2042 gives a follow-up line of 2082, which is allowed; one unit more gives 2083 and
    // ends with 13. The inner setup's line is only 2059 units even then, so that program has
    // already run, which explains the one start expected.
    p.image_tag = std::wstring(2082 - 40 + extra, L'y');
    p.launches = {{0, 0}, {0, 0}};
    const DWORD code = RunInstallFlow(p, L"");
    EXPECT_EQ(extra ? 13u : 0u, code);
    EXPECT_EQ(extra ? 1u : 2u, p.launch_parameters.size());
  }
}

}  // namespace
