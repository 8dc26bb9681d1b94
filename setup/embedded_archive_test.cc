/*
 * Tests the extraction end to end on real files: each fixture test packs hand-built records into a
 * copy of the running program, extracts that copy into a fresh scratch folder and reads the
 * results back from disk. The resource ids set the order in which the records are met, because a
 * resource directory keeps its ids ascending, and several expectations depend on that order. The
 * tests at the end need no container: they check the path rule that the folder creation shares and
 * the start of a child process.
 */
#include "setup/embedded_archive.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "setup/launch.h"
#include "setup/payload_record.h"
#include "setup/scratch_folder.h"

namespace {

// Lays the bytes out as header, name, data with nothing between them and no terminator after the
// name. The lengths come from the strings, so a damaged record is made by changing the result
// afterwards.
std::string Record(const std::string& name, const std::string& data) {
  EmbeddedFileHeader h{};
  h.magic = kRecordMagic;
  h.header_word = 1;
  h.data_size = static_cast<uint32_t>(data.size());
  h.name_length = static_cast<uint16_t>(name.size());
  std::string bytes(reinterpret_cast<const char*>(&h), sizeof(h));
  return bytes + name + data;
}

std::wstring TempDir() {
  wchar_t buffer[MAX_PATH];
  ::GetTempPathW(MAX_PATH, buffer);
  return buffer;
}

std::string ReadFile(const std::wstring& path) {
  HANDLE f = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                           nullptr);
  // The marker keeps a missing file apart from an empty one, which reads as "" and is a valid
  // result for empty.dat.
  if (f == INVALID_HANDLE_VALUE) return "<missing>";
  std::string content;
  char buffer[4096];
  DWORD n = 0;
  while (::ReadFile(f, buffer, sizeof(buffer), &n, nullptr) && n > 0) content.append(buffer, n);
  ::CloseHandle(f);
  return content;
}

bool Exists(const std::wstring& path) {
  return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool IsFolder(const std::wstring& path) {
  const DWORD a = ::GetFileAttributesW(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// A scratch folder and a resource container built for one test: a copy of this
// test program whose raw-data resources are replaced by the given ones.
class ExtractPayloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id separates test programs running at once, the counter the tests within one.
    // GetTempPathW ends its result with a backslash, so the name follows directly.
    const std::wstring base = TempDir() + L"extract_test_" + std::to_wstring(::GetCurrentProcessId()) +
                              L"_" + std::to_wstring(counter_++);
    root_ = base;
    ASSERT_TRUE(::CreateDirectoryW(root_.c_str(), nullptr));
    // One level below the root, so that a record escaping through "..\" would land in the root,
    // where a test can look for it and TearDown removes it.
    folder_ = root_ + L"\\scratch";
    ASSERT_TRUE(::CreateDirectoryW(folder_.c_str(), nullptr));
    container_ = root_ + L"\\container.exe";
  }
  // Deletes the container and the scratch folder together. It also depends on the extraction
  // having left the scratch folder, since Windows does not remove a process's current directory.
  void TearDown() override { EXPECT_TRUE(DeleteScratchFolder(root_.c_str())); }

  void BuildContainer(const std::vector<std::pair<WORD, std::string>>& resources) {
    wchar_t self[MAX_PATH];
    ASSERT_NE(0u, ::GetModuleFileNameW(nullptr, self, MAX_PATH));
    // FALSE allows overwriting, which a test that builds several containers in turn needs.
    ASSERT_TRUE(::CopyFileW(self, container_.c_str(), FALSE));
    // TRUE drops the resources the copy brought along, so that the enumeration meets only the
    // given ones.
    HANDLE update = ::BeginUpdateResourceW(container_.c_str(), TRUE);
    ASSERT_NE(nullptr, update);
    for (const auto& r : resources) {
      ASSERT_TRUE(::UpdateResourceW(update, RT_RCDATA, MAKEINTRESOURCEW(r.first), 0,
                                    const_cast<char*>(r.second.data()),
                                    static_cast<DWORD>(r.second.size())));
    }
    // FALSE commits the updates; TRUE would discard them.
    ASSERT_TRUE(::EndUpdateResourceW(update, FALSE));
  }

  std::wstring In(const wchar_t* relative) const { return folder_ + L"\\" + relative; }

  static int counter_;
  std::wstring root_, folder_, container_;
};
int ExtractPayloadTest::counter_ = 0;

TEST_F(ExtractPayloadTest, WritesEveryRecordAndRestoresTheCurrentDirectory) {
  std::string binary;
  // Every byte value, so that a stop at a zero byte or a line-end translation would show in the
  // comparison.
  for (int i = 0; i < 256; ++i) binary += static_cast<char>(i);
  BuildContainer({
      {1001, Record(".\\top.txt", "top")},
      {1002, "not a record at all"},
      {1003, Record("2.4.1591.6512\\HTML\\ui.css", "body{}")},
      {1004, Record("noslash.txt", "plain")},
      {1005, Record("2.4.1591.6512\\empty.dat", "")},
      {1006, Record("same.txt", "first")},
      {1007, Record("same.txt", "second")},
      {1008, Record("a\\b\\c\\bytes.bin", binary)},
  });
  wchar_t before[MAX_PATH];
  ::GetCurrentDirectoryW(MAX_PATH, before);

  EXPECT_EQ(S_OK, ExtractPayload(folder_.c_str(), container_.c_str()));

  wchar_t after[MAX_PATH];
  ::GetCurrentDirectoryW(MAX_PATH, after);
  EXPECT_STREQ(before, after);
  EXPECT_EQ("top", ReadFile(In(L"top.txt")));
  EXPECT_EQ("body{}", ReadFile(In(L"2.4.1591.6512\\HTML\\ui.css")));
  EXPECT_EQ("plain", ReadFile(In(L"noslash.txt")));
  EXPECT_EQ("", ReadFile(In(L"2.4.1591.6512\\empty.dat")));
  // Id 1007 comes after 1006 and replaces its file, so the later of two records with one name
  // wins.
  EXPECT_EQ("second", ReadFile(In(L"same.txt")));
  EXPECT_EQ(binary, ReadFile(In(L"a\\b\\c\\bytes.bin")));
}

// The extraction makes a folder only when the record written before did not
// already need it; every record must still find its folder, whatever the
// order and the nesting.
TEST_F(ExtractPayloadTest, EveryRecordFindsItsFolderWhenFoldersAreSharedNestedOrMetAgain) {
  // For 1003 the parent "a\b" has length 3, and the name before, "a\bc\x.txt", has 'c' at index 3
  // instead of a backslash, so the folder is made. For 1007 the name before has a backslash there
  // and the same three characters, so the call is skipped.
  const std::pair<WORD, const char*> records[] = {
      {1001, ".\\top.txt"},
      {1002, "a\\bc\\x.txt"},          // two new folders in one
      {1003, "a\\b\\y.txt"},           // new, though the name before begins with "a\\b"
      {1004, "a\\b\\c\\d\\deep.txt"},  // new folders below an existing one
      {1006, "a\\b\\c\\d\\deep2.txt"}, // the same folder, a record without magic between
      {1007, "a\\b\\mid.txt"},         // made for an earlier record, on its path
      {1008, "a\\top.txt"},
      {1009, "x\\y\\f.txt"},
      {1010, "x\\q\\g.txt"},           // new, beside a folder of the same parent
      {1011, "a\\b\\again.txt"},       // made long before, met again
      {1012, "plain.txt"},
  };
  std::vector<std::pair<WORD, std::string>> resources;
  // Each file's content is its own name, so a record written to another's place would be noticed.
  for (const auto& r : records) resources.push_back({r.first, Record(r.second, r.second)});
  // Added last, yet met between 1004 and 1006 by its id. It must leave the remembered previous
  // name as it was.
  resources.push_back({1005, "not a record"});
  BuildContainer(resources);

  EXPECT_EQ(S_OK, ExtractPayload(folder_.c_str(), container_.c_str()));

  for (const auto& r : records) {
    const std::string name = r.second;
    EXPECT_EQ(name, ReadFile(In(std::wstring(name.begin(), name.end()).c_str()))) << name;
  }
}

TEST_F(ExtractPayloadTest, StopsWithAFailureAtADamagedRecordAndWritesNothingOutside) {
  struct Case {
    const char* what;
    std::string record;
    const wchar_t* must_not_exist;  // relative to the test's root folder
  };
  std::string cut = Record("cut.txt", "0123456789");
  // The header still promises 10 data bytes, but only 6 remain in the resource.
  cut.resize(cut.size() - 4);
  const Case cases[] = {
      {"parent reference", Record("..\\escaped.txt", "x"), L"escaped.txt"},
      {"absolute name", Record("\\abs.txt", "x"), nullptr},
      {"drive letter", Record("C:escaped.txt", "x"), nullptr},
      {"name of 260 bytes", Record(std::string(260, 'n'), "x"), nullptr},
      {"content past the resource", cut, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BuildContainer({{1001, Record("first.txt", "1")}, {1002, c.record}, {1003, Record("last.txt", "3")}});
    // 0x8007000D is ERROR_INVALID_DATA (13) as an HRESULT, the error set for a truncated record or
    // a bad name.
    EXPECT_EQ(static_cast<HRESULT>(0x8007000D), ExtractPayload(folder_.c_str(), container_.c_str()));
    EXPECT_TRUE(Exists(In(L"first.txt")));
    EXPECT_FALSE(Exists(In(L"last.txt")));
    if (c.must_not_exist) {
      EXPECT_FALSE(Exists(root_ + L"\\" + c.must_not_exist));
    }
  }
}

TEST_F(ExtractPayloadTest, StopsWhenANameIsAFolderMadeForAnEarlierRecord) {
  // "dir" has no parent, so no folder call is made for it; creating the file then fails because a
  // folder has that name.
  BuildContainer({{1001, Record("dir\\inner.txt", "x")}, {1002, Record("dir", "y")}});
  const HRESULT hr = ExtractPayload(folder_.c_str(), container_.c_str());
  EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
  // Only the upper half is compared: a failure carrying some Win32 error, whichever code the file
  // creation gave.
  EXPECT_EQ(static_cast<HRESULT>(0x80070000), hr & 0xFFFF0000);
  EXPECT_TRUE(IsFolder(In(L"dir")));
}

TEST_F(ExtractPayloadTest, FailsWhenTheContainerCannotBeOpenedOrTheFolderIsMissing) {
  EXPECT_TRUE(FAILED(ExtractPayload(folder_.c_str(), (root_ + L"\\missing.exe").c_str())));
  // A good container is needed here, so that the failure comes from entering the missing folder
  // and not from loading the file.
  BuildContainer({{1001, Record("a.txt", "a")}});
  EXPECT_TRUE(FAILED(ExtractPayload((root_ + L"\\nowhere").c_str(), container_.c_str())));
}

TEST(ParentPath, RemovesTheLastComponent) {
  EXPECT_EQ(L"2.4.1591.6512\\HTML", ParentPath(L"2.4.1591.6512\\HTML\\ui.css"));
  // "." and "" differ for the caller: an empty parent means that no folder is made.
  EXPECT_EQ(L".", ParentPath(L".\\ZorvanUpdater.exe"));
  EXPECT_EQ(L"", ParentPath(L"ZorvanUpdater.exe"));
  EXPECT_EQ(L"a", ParentPath(L"a\\b"));
}

TEST(LaunchAndWait, ReportsStartFailuresAndReadsExitCodes) {
  // The folder itself is missing, hence the path error and not ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(static_cast<DWORD>(ERROR_PATH_NOT_FOUND),
            LaunchAndWait(L"C:\\no\\such\\program.exe", L"", nullptr, 1000, nullptr));
  wchar_t cmd[MAX_PATH];
  ::GetSystemDirectoryW(cmd, MAX_PATH);
  wcscat(cmd, L"\\cmd.exe");
  LONG code = 0;
  // 7 differs from the initial 0, so an exit code that was never stored would fail the check.
  EXPECT_EQ(0u, LaunchAndWait(cmd, L"/c exit 7", nullptr, 30000, &code));
  EXPECT_EQ(7, code);
}

}  // namespace
