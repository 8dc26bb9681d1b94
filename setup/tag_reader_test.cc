/*
 * Checks FindTag on images crafted in memory, and ReadOwnTag, OpenMapped and CloseMapped on a real
 * file. An Image holds the fields in which a case departs from a valid tagged image, Build lays
 * them out as bytes, and Find runs FindTag's two calls over the result. The TagFile tests write
 * their bytes to disk first, so that sharing, mapping and the conversion of the text take part
 * too.
 */
#include "setup/tag_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr uint16_t kPe32 = 0x10B;
constexpr uint16_t kPe32Plus = 0x20B;
// The directory entry lies at 0x80 + 0x98 = 0x118 or 0x80 + 0xA8 = 0x128, both below kCertificate,
// so the headers fit in the zeroed bytes before the certificate table.
constexpr uint32_t kPeOffset = 0x80;
constexpr uint32_t kCertificate = 0x200;

void PutLe16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void PutLe32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void AppendBe16(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v >> 8));
  b.push_back(static_cast<uint8_t>(v));
}

// How one crafted image differs from a well-formed tagged 32-bit image.
struct Image {
  uint16_t kind = kPe32;
  uint32_t certificate = kCertificate;
  uint8_t blob_first = 0x30;
  uint8_t blob_second = 0x82;
  // The 4 header bytes plus 0x123 make 0x127, which rounds up to 0x128 with one padding byte; the
  // record then starts at 0x200 + 8 + 0x128 = 0x330.
  uint16_t blob_length = 0x123;
  std::vector<uint16_t> lengths = {5};  // the record's length fields
  std::string text = "brand";
  const char* magic = "Zpkt";
};

// MZ header, PE header with the certificate-table entry where the image's kind
// puts it, then the certificate entry at its offset: entry header, DER blob
// header and content, padding to 8, the tag record. The text ends the file.
std::vector<uint8_t> Build(const Image& image) {
  std::vector<uint8_t> b(kCertificate, 0);
  b[0] = 'M';
  b[1] = 'Z';
  PutLe32(b, 0x3C, kPeOffset);
  b[kPeOffset] = 'P';
  b[kPeOffset + 1] = 'E';
  PutLe16(b, kPeOffset + 24, image.kind);
  // Only this field changes with image.certificate; the entry itself stays at kCertificate, so a
  // wrong offset points away from a record that is really there.
  PutLe32(b, kPeOffset + (image.kind == kPe32Plus ? 0xA8 : 0x98), image.certificate);
  const size_t entry = b.size();
  b.resize(entry + 8, 0);  // length, revision, type: not looked at
  b.push_back(image.blob_first);
  b.push_back(image.blob_second);
  AppendBe16(b, image.blob_length);
  b.resize(b.size() + image.blob_length, 0xAB);
  while ((b.size() - entry) % 8) b.push_back(0);
  b.insert(b.end(), image.magic, image.magic + 4);
  for (uint16_t length : image.lengths) AppendBe16(b, length);
  b.insert(b.end(), image.text.begin(), image.text.end());
  PutLe32(b, entry, static_cast<uint32_t>(b.size() - entry));
  return b;
}

// The tag FindTag finds in the bytes, or "(none)".
std::string Find(const std::vector<uint8_t>& bytes) {
  size_t size = 0;
  if (!FindTag(bytes.data(), bytes.size(), &size, nullptr)) return "(none)";
  // size counts the terminating zero, so an empty tag gives 1 and comes back as "", distinct from
  // "(none)".
  std::string text(size, '\0');
  if (!FindTag(bytes.data(), bytes.size(), &size, &text[0])) return "(second call failed)";
  EXPECT_EQ('\0', text.back());
  text.pop_back();
  return text;
}

TEST(FindTag, ReadsTagsOfCraftedImages) {
  struct Case {
    const char* name;
    Image image;
    std::string expected;
  };
  std::vector<Case> cases;
  // Each case starts from a fresh default Image, so change sets only the fields under test.
  auto add = [&](const char* name, const std::string& expected, auto change) {
    Image image;
    change(image);
    cases.push_back({name, image, expected});
  };
  add("32-bit image", "brand", [](Image&) {});
  // The 32-bit position stays zero here, so reading the entry at +0x98 would report no tag.
  add("64-bit image reads its entry at +0xA8", "brand", [](Image& i) { i.kind = kPe32Plus; });
  add("certificate-table offset 0", "(none)", [](Image& i) { i.certificate = 0; });
  add("blob length in one byte (0x81)", "(none)", [](Image& i) { i.blob_second = 0x81; });
  add("blob that is no sequence", "(none)", [](Image& i) { i.blob_first = 0x31; });
  add("blob length 0x1000", "brand", [](Image& i) { i.blob_length = 0x1000; });
  add("blob length 0", "brand", [](Image& i) { i.blob_length = 0; });
  // 0xFFFF + 11 no longer fits in 16 bits, so the rounding has to be done in a wider type; the
  // blob takes 0x10008 bytes.
  add("blob length 0xFFFF", "brand", [](Image& i) { i.blob_length = 0xFFFF; });
  add("first length 0, second length 5", "lang=", [](Image& i) {
    i.lengths = {0, 5};
    i.text = "lang=";
  });
  add("both lengths 0", "", [](Image& i) {
    i.lengths = {0, 0};
    i.text = "";
  });
  // The explicit count keeps the bytes after the zero, which FindTag copies by length; only
  // ReadOwnTag's conversion stops at the zero.
  add("zero byte inside the text is copied", std::string("ab\0cd", 5), [](Image& i) {
    i.text.assign("ab\0cd", 5);
  });
  add("wrong magic", "(none)", [](Image& i) { i.magic = "Zpkx"; });
  // The text's five bytes end the file, so a length of 6 asks for one byte too many.
  add("text length past the end of the file", "(none)", [](Image& i) { i.lengths = {6}; });
  add("certificate offset past the end", "(none)", [](Image& i) { i.certificate = 0xFFFFFFF0; });
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, Find(Build(c.image))) << c.name;
  }
}

TEST(FindTag, PutsTheRecordBehindTheRoundedUpBlob) {
  // L = 0x1000: the blob takes 0x1008 bytes, so the record starts 0x1010
  // bytes after the start of the certificate entry.
  Image image;
  image.blob_length = 0x1000;
  const std::vector<uint8_t> bytes = Build(image);
  // Looks at the bytes directly: Find alone would also pass if Build and FindTag rounded in the
  // same wrong way.
  ASSERT_EQ(0, std::string(reinterpret_cast<const char*>(&bytes[kCertificate + 0x1010]), 4)
                   .compare("Zpkt"));
  EXPECT_EQ("brand", Find(bytes));
}

TEST(FindTag, FindsNoTagInAFileCutShortAnywhere) {
  for (uint16_t kind : {kPe32, kPe32Plus}) {
    for (const std::vector<uint16_t>& lengths :
         {std::vector<uint16_t>{5}, std::vector<uint16_t>{0, 5}}) {
      Image image;
      image.kind = kind;
      image.lengths = lengths;
      const std::vector<uint8_t> whole = Build(image);
      ASSERT_EQ("brand", Find(whole));
      // The text ends the file, so even the longest cut lacks its last byte. At cut 0 the vector
      // is empty and its data() may be null, which FindTag also answers with false.
      for (size_t cut = 0; cut < whole.size(); ++cut) {
        const std::vector<uint8_t> part(whole.begin(), whole.begin() + cut);
        size_t size = 0;
        EXPECT_FALSE(FindTag(part.data(), part.size(), &size, nullptr))
            << "kind " << kind << ", cut at " << cut;
      }
    }
  }
}

TEST(FindTag, RefusesABufferThatIsTooSmall) {
  const std::vector<uint8_t> bytes = Build(Image());
  char buffer[6] = {'x', 'x', 'x', 'x', 'x', 'x'};
  // "brand" needs 6 bytes with its terminator. The size is checked before the copy, so the refused
  // call leaves the buffer as it was.
  size_t size = 5;
  EXPECT_FALSE(FindTag(bytes.data(), bytes.size(), &size, buffer));
  EXPECT_EQ('x', buffer[0]);
  size = 6;
  EXPECT_TRUE(FindTag(bytes.data(), bytes.size(), &size, buffer));
  EXPECT_STREQ("brand", buffer);
}

// A file in a fresh temporary folder, removed at the end of the test.
class TagFile : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH] = {};
    ASSERT_NE(0u, ::GetTempPathW(MAX_PATH, temp));
    path_ = std::wstring(temp) + L"zorvan_tag_reader_test.bin";
  }
  void TearDown() override { ::DeleteFileW(path_.c_str()); }
  // CREATE_ALWAYS replaces the previous case's bytes. The handle has to be closed before
  // ReadOwnTag runs, since OpenMapped shares only reading and would fail against an open writer.
  void Write(const std::vector<uint8_t>& bytes) {
    HANDLE f = ::CreateFileW(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, f);
    DWORD written = 0;
    ASSERT_TRUE(::WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
    ::CloseHandle(f);
  }
  std::wstring path_;
};

TEST_F(TagFile, ReadOwnTagSetsTheTagOnlyWhenOneIsFound) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::wstring expected;
  };
  Image plain;
  plain.text = "brand=ABCD";
  plain.lengths = {10};
  Image zero_inside;
  zero_inside.text.assign("ab\0cd", 5);
  Image empty;
  empty.lengths = {0, 0};
  empty.text = "";
  Image unsigned_image;
  unsigned_image.certificate = 0;
  const Case cases[] = {
      {"tagged", Build(plain), L"brand=ABCD"},
      {"zero byte ends the text", Build(zero_inside), L"ab"},
      {"empty tag empties it", Build(empty), L""},
      {"unsigned image leaves it", Build(unsigned_image), L"before"},
      {"no image at all leaves it", std::vector<uint8_t>(100, 'M'), L"before"},
  };
  for (const Case& c : cases) {
    Write(c.bytes);
    // A value that no case's tag equals, so a tag left alone can be told from one that was
    // emptied.
    std::wstring tag = L"before";
    EXPECT_EQ(S_OK, ReadOwnTag(path_.c_str(), &tag)) << c.name;
    EXPECT_EQ(c.expected, tag) << c.name;
  }
}

TEST_F(TagFile, ReadOwnTagFailsWithFixedCodesWithoutAReadableFile) {
  std::wstring tag = L"before";
  EXPECT_EQ(static_cast<HRESULT>(0x8007007B), ReadOwnTag(nullptr, &tag));
  // Missing file: a fixed code whatever the last error says.
  EXPECT_EQ(static_cast<HRESULT>(0x8007006E), ReadOwnTag(path_.c_str(), &tag));
  // An empty file cannot be mapped.
  Write({});
  EXPECT_EQ(static_cast<HRESULT>(0x8007006E), ReadOwnTag(path_.c_str(), &tag));
  // Held open without read sharing by someone else.
  Write(Build(Image()));
  HANDLE locked = ::CreateFileW(path_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, locked);
  EXPECT_EQ(static_cast<HRESULT>(0x8007006E), ReadOwnTag(path_.c_str(), &tag));
  ::CloseHandle(locked);
  // None of the four failures above may touch the caller's string.
  EXPECT_EQ(L"before", tag);
}

TEST_F(TagFile, CloseMappedEmptiesTheFieldsAndCanBeRepeated) {
  Write(Build(Image()));
  MappedFile mapped;
  ASSERT_TRUE(OpenMapped(path_.c_str(), &mapped));
  EXPECT_NE(nullptr, mapped.view);
  size_t size = 0;
  EXPECT_TRUE(FindTag(mapped, &size, nullptr));
  EXPECT_EQ(6u, size);
  CloseMapped(&mapped);
  CloseMapped(&mapped);
  EXPECT_EQ(INVALID_HANDLE_VALUE, mapped.file);
  EXPECT_EQ(nullptr, mapped.mapping);
  EXPECT_EQ(nullptr, mapped.view);
  // Closed for real: the file can now be deleted.
  EXPECT_TRUE(::DeleteFileW(path_.c_str()));
  // Fails on the missing file and leaves the struct closed, so its destructor has nothing to
  // release.
  EXPECT_FALSE(OpenMapped(path_.c_str(), &mapped));
  EXPECT_EQ(INVALID_HANDLE_VALUE, mapped.file);
}

}  // namespace
