// The line reader over real files: where lines end, where long lines are cut,
// lines across the 64 KiB block boundary, and the UTF-16 mark.
#include "net/line_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/test_process.h"
#include "testing/firefox_test_folder.h"

namespace quelm {
namespace {

std::vector<std::string> ReadAllLines(const std::wstring& path) {
  LineReader reader;
  EXPECT_EQ(S_OK, reader.Open(path.c_str()));
  std::vector<std::string> lines;
  char line[kLineBufferBytes];
  while (reader.ReadLine(line) == S_OK) lines.push_back(line);
  // The end stays the end.
  EXPECT_EQ(E_FAIL, reader.ReadLine(line));
  return lines;
}

TEST(LineReaderTest, HandsOutTheBytesBetweenLineEnds) {
  const std::string long_line(5000, 'a');
  const std::string block_filler(65534, 'x');
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"empty file", "", {}},
      {"no final line end", "a\nb", {"a", "b"}},
      {"final line end", "a\nb\n", {"a", "b"}},
      {"only a line end", "\n", {""}},
      // CR and LF each end a line, so CR LF also yields an empty line.
      {"CR LF", "a\r\nb\r\n", {"a", "", "b", ""}},
      {"CR alone", "a\rb", {"a", "b"}},
      {"5000-byte line", long_line + "\nnext\n", {std::string(1023, 'a'), "next"}},
      {"1023-byte line", std::string(1023, 'c') + "\nd", {std::string(1023, 'c'), "d"}},
      {"line across the block end", block_filler + "\nabc\ndef",
       {std::string(1023, 'x'), "abc", "def"}},
      // After FF FE the bytes are still read one by one: the NUL of each
      // UTF-16 unit ends the text of the line.
      {"UTF-16 mark", std::string("\xFF\xFEu\0s\0\n\0", 8), {"u", ""}},
      {"big-endian mark kept", "\xFE\xFFz", {"\xFE\xFFz"}},
      {"mark only", "\xFF\xFE", {}},
      {"one byte", "\xFF", {"\xFF"}},
  };
  ScratchFolder folder;
  for (const Case& c : cases) {
    const std::wstring path = folder.path() + L"prefs.js";
    WriteTestFile(path, c.bytes);
    EXPECT_EQ(c.lines, ReadAllLines(path)) << c.name;
  }
}

TEST(LineReaderTest, OpenReportsTheFilesError) {
  ScratchFolder folder;
  LineReader reader;
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND),
            reader.Open((folder.path() + L"missing.js").c_str()));
  char line[kLineBufferBytes];
  EXPECT_EQ(E_FAIL, reader.ReadLine(line));
  ReadOnlyFile file;
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND),
            file.Open((folder.path() + L"no folder\\prefs.js").c_str()));
}

}  // namespace
}  // namespace quelm
