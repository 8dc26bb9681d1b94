/*
 * Builds embedded file records in memory and checks what the parser and its name check make of
 * them. MakeRecord lays out header, name and content without checking them, so a case can pass it
 * a bad name or magic, or damage the returned bytes afterwards. Names from the shared text table
 * go through both IsSafeRecordName and ParseRecord, which must agree.
 */
#include "setup/payload_record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "record_names_table.h"

namespace {

// Lengths are narrowed to the header's field widths, so a name must stay below 65536 bytes for its
// stored length to match.
std::vector<uint8_t> MakeRecord(const std::string& name, const std::string& data,
                                uint32_t magic = kRecordMagic) {
  EmbeddedFileHeader h{};
  h.magic = magic;
  h.header_word = 1;
  h.data_size = static_cast<uint32_t>(data.size());
  h.name_length = static_cast<uint16_t>(name.size());
  std::vector<uint8_t> bytes(sizeof(h));
  std::memcpy(bytes.data(), &h, sizeof(h));
  bytes.insert(bytes.end(), name.begin(), name.end());
  bytes.insert(bytes.end(), data.begin(), data.end());
  return bytes;
}

TEST(ParseRecord, ReadsTheFieldsAtTheirPackedOffsets) {
  const std::vector<uint8_t> bytes = MakeRecord("2.4.1591.6512\\HTML\\ui.css", "body{}");
  // The magic reads as the bytes "gRES"; data size at 18 and name length at
  // 22 are unaligned.
  EXPECT_EQ(0, std::memcmp(bytes.data(), "gRES", 4));
  // The offset is 4 + 2 + 4 + 8 = 18, which holds only while the header is packed. Each check
  // reads the low byte of a little-endian field, enough for values below 256.
  EXPECT_EQ(6, bytes[18]);
  EXPECT_EQ(25, bytes[22]);
  RecordView view;
  ASSERT_EQ(RecordStatus::kOk, ParseRecord(bytes.data(), bytes.size(), &view));
  EXPECT_EQ("2.4.1591.6512\\HTML\\ui.css", std::string(view.name, view.name_length));
  EXPECT_EQ("body{}", std::string(reinterpret_cast<const char*>(view.data), view.data_size));
}

TEST(ParseRecord, RefusesRecordsThatRunPastTheResourceOrHaveNoMagic) {
  std::vector<uint8_t> good = MakeRecord(".\\a.txt", "abc");
  RecordView view;
  // Three bytes cannot hold the magic, so this counts as no record rather than a truncated one.
  EXPECT_EQ(RecordStatus::kNoMagic, ParseRecord(good.data(), 3, &view));
  EXPECT_EQ(RecordStatus::kNoMagic, ParseRecord(nullptr, 0, &view));
  std::vector<uint8_t> other = MakeRecord(".\\a.txt", "abc", 0x12345678);
  EXPECT_EQ(RecordStatus::kNoMagic, ParseRecord(other.data(), other.size(), &view));
  // Cut short in the header, the name and the content.
  for (size_t size : {size_t{4}, size_t{23}, size_t{24}, size_t{30}, good.size() - 1}) {
    // The whole record is 24 + 7 + 3 = 34 bytes. The cuts leave the magic alone, a header one byte
    // short, no name, 6 of the 7 name bytes, and 2 of the 3 content bytes.
    EXPECT_EQ(RecordStatus::kTruncated, ParseRecord(good.data(), size, &view)) << size;
  }
  // A data size that wraps around when added to the name length.
  std::vector<uint8_t> huge = good;
  // In 32 bits 0xFFFFFFFF + 7 wraps to 6, which would fit the 10 bytes behind the header. The
  // parser subtracts instead: 10 - 7 leaves 3, and the size exceeds that.
  const uint32_t size = 0xFFFFFFFF;
  std::memcpy(&huge[18], &size, 4);
  EXPECT_EQ(RecordStatus::kTruncated, ParseRecord(huge.data(), huge.size(), &view));
  // Extra bytes behind the content are tolerated.
  good.push_back(0);
  EXPECT_EQ(RecordStatus::kOk, ParseRecord(good.data(), good.size(), &view));
}

TEST(ParseRecord, AcceptsEmptyContentAndNamesUpTo259Bytes) {
  RecordView view;
  std::vector<uint8_t> empty = MakeRecord("empty.txt", "");
  ASSERT_EQ(RecordStatus::kOk, ParseRecord(empty.data(), empty.size(), &view));
  EXPECT_EQ(0u, view.data_size);
  std::vector<uint8_t> longest = MakeRecord(std::string(259, 'n'), "x");
  EXPECT_EQ(RecordStatus::kOk, ParseRecord(longest.data(), longest.size(), &view));
  std::vector<uint8_t> too_long = MakeRecord(std::string(260, 'n'), "x");
  EXPECT_EQ(RecordStatus::kBadName, ParseRecord(too_long.data(), too_long.size(), &view));
}

// The cases of the shared record-name table: a line is "take" or "refuse", a
// tab and the name, with %XX for a byte written in hex.
struct NameCase {
  bool taken;
  std::string name;
};

std::vector<NameCase> ReadNameTable(const char* text) {
  std::vector<NameCase> cases;
  const char* line = text;
  while (*line) {
    const char* end = std::strchr(line, '\n');
    if (!end) end = line + std::strlen(line);
    std::string l(line, end);
    // Moves on before the skip below, which would otherwise loop forever on a blank or '#' line.
    line = *end ? end + 1 : end;
    if (l.empty() || l[0] == '#') continue;
    const size_t tab = l.find('\t');
    NameCase c;
    c.taken = l.compare(0, tab, "take") == 0;
    // Catches a misspelled verdict, which would otherwise pass as "refuse".
    EXPECT_TRUE(c.taken || l.compare(0, tab, "refuse") == 0) << l;
    for (size_t i = tab + 1; i < l.size(); ++i) {
      // "%5C" becomes one backslash, and i then skips both digits. A '%' with fewer than two
      // characters behind it stays as it is.
      if (l[i] == '%' && i + 2 < l.size()) {
        c.name += static_cast<char>(std::stoi(l.substr(i + 1, 2), nullptr, 16));
        i += 2;
      } else {
        c.name += l[i];
      }
    }
    cases.push_back(c);
  }
  return cases;
}

TEST(IsSafeRecordName, TakesAndRefusesTheNamesOfTheSharedTable) {
  const std::vector<NameCase> cases = ReadNameTable(kRecordNameTable);
  // An empty or badly cut table would let the loop below pass without testing anything.
  EXPECT_GT(cases.size(), 20u);
  for (const NameCase& c : cases) {
    EXPECT_EQ(c.taken, IsSafeRecordName(c.name.data(), c.name.size())) << c.name;
    std::vector<uint8_t> record = MakeRecord(c.name, "x");
    RecordView view;
    EXPECT_EQ(c.taken ? RecordStatus::kOk : RecordStatus::kBadName,
              ParseRecord(record.data(), record.size(), &view))
        << c.name;
  }
}

TEST(IsSafeRecordName, RefusesNamesThatLeaveTheFolder) {
  const char* safe[] = {".\\ZorvanUpdater.exe", "2.4.1591.6512\\HTML\\ui.css", "plain.txt",
                        "a\\.\\b", "dots..in.name", "..name", "name.."};
  for (const char* n : safe) EXPECT_TRUE(IsSafeRecordName(n, std::strlen(n))) << n;
  // "a\\.." has no separator at its end, so it is refused only because the end of the name also
  // closes a component.
  const char* unsafe[] = {"",          "\\abs.txt",   "/abs.txt",    "C:\\x.txt",
                          "C:x.txt",   "a:stream",    "..\\x",       "a\\..\\..\\x",
                          "a/../x",    "a\\..",       "..",          "...\\x",
                          ". .\\x",    ".. \\x",      "\\\\server\\share\\x",
                          "tab\tname", "caf\xc3\xa9"};
  for (const char* n : unsafe) EXPECT_FALSE(IsSafeRecordName(n, std::strlen(n))) << n;
}

}  // namespace
