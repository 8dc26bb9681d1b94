/*
 * Runs RegKey against the live registry. A fixture makes a uniquely named key with plain Win32
 * calls, and its helpers store raw bytes there under a chosen type and size, which lets a test
 * plant values that are cut short, mistyped or unterminated. RegKey then reads them back, through
 * a held key, by full key name, or both ways. Outputs are often preset to a marker such as L"left
 * over", 7 or 99, so that clearing, overwriting and leaving alone can be told apart. The fixture
 * deletes its keys after each test, so tests share no registry state.
 */
#include "base/reg_key.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/test_process.h"

namespace {

// Each code is 0x8007 followed by a Win32 error in the low word: 2 here is ERROR_FILE_NOT_FOUND,
// and 0x65D below is 1629, ERROR_DATATYPE_MISMATCH. RegKey's callers see these exact values, so
// the tests compare them and not just FAILED().
constexpr HRESULT kFileNotFound = static_cast<HRESULT>(0x80070002);
constexpr HRESULT kPathNotFound = static_cast<HRESULT>(0x80070003);
constexpr HRESULT kInvalidArgument = static_cast<HRESULT>(0x80070057);
constexpr HRESULT kUnknownRootOnOpen = static_cast<HRESULT>(0x80070273);
constexpr HRESULT kTypeMismatch = static_cast<HRESULT>(0x8007065D);

// Each test works below its own key under HKLM and HKCU (the test prefix is
// thrown away, so HKLM can be written) and removes it afterwards.
class RegKeyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    subkey_ = L"Software\\Zorvan Tests\\" + UniqueName(L"RegKey");
    // A failed ASSERT here makes gtest skip the test body but still run TearDown, which then finds
    // key_ null. Missing parent keys are created too; TearDown removes only the uniquely named
    // leaf and what lies below it.
    ASSERT_EQ(ERROR_SUCCESS, ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, subkey_.c_str(), 0, nullptr, 0,
                                               KEY_ALL_ACCESS, nullptr, &key_, nullptr));
  }
  // Results are ignored because the HKCU key exists only when a test made it. The trees are
  // deleted whole, so tests may create deeper keys without removing them.
  void TearDown() override {
    ::RegCloseKey(key_);
    ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, subkey_.c_str());
    ::RegDeleteTreeW(HKEY_CURRENT_USER, subkey_.c_str());
  }

  // "HKLM\<test key>" followed by `rest`.
  std::wstring FullName(const std::wstring& rest = L"") const {
    return L"HKLM\\" + subkey_ + rest;
  }

  // `size` is in bytes and is stored as given, even where it does not suit `type`. A failed ASSERT
  // leaves only this helper; the calling test carries on.
  void Put(const wchar_t* name, DWORD type, const void* data, DWORD size) {
    ASSERT_EQ(ERROR_SUCCESS,
              ::RegSetValueExW(key_, name, 0, type, static_cast<const BYTE*>(data), size));
  }
  // The terminator is counted in the stored size: L"hello" takes (5 + 1) * 2 = 12 bytes.
  void PutString(const wchar_t* name, const std::wstring& text, DWORD type = REG_SZ) {
    Put(name, type, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  }

  // The path without a root name, so the same text serves under both HKLM and HKCU.
  std::wstring subkey_;
  HKEY key_ = nullptr;
};

// A plain TEST without the fixture, since splitting a name needs no key in the registry.
TEST(RegKeyRoots, SplitsFullNamesAtTheFirstBackslashAndMatchesRootsInAnyCase) {
  struct Case {
    const wchar_t* full_name;
    HKEY root;
    const wchar_t* subkey;
  };
  // The rows with a null root still expect the part before the first backslash to be cut off: the
  // name is rewritten whether or not the root is known.
  const Case cases[] = {
      {L"HKLM", HKEY_LOCAL_MACHINE, L""},
      {L"HKLM\\SOFTWARE\\Clients\\StartMenuInternet", HKEY_LOCAL_MACHINE,
       L"SOFTWARE\\Clients\\StartMenuInternet"},
      {L"hkey_local_machine\\a", HKEY_LOCAL_MACHINE, L"a"},
      {L"hkcu\\Software", HKEY_CURRENT_USER, L"Software"},
      {L"Hkey_Current_User\\Software", HKEY_CURRENT_USER, L"Software"},
      {L"HKU\\.DEFAULT", HKEY_USERS, L".DEFAULT"},
      {L"HKEY_USERS", HKEY_USERS, L""},
      {L"HKCR\\.txt", HKEY_CLASSES_ROOT, L".txt"},
      {L"HKEY_CLASSES_ROOT\\x", HKEY_CLASSES_ROOT, L"x"},
      // Later backslashes, a trailing one too, stay in the subkey path.
      {L"HKLM\\a\\\\b\\", HKEY_LOCAL_MACHINE, L"a\\\\b\\"},
      {L"HKEY_CURRENT_CONFIG\\System", nullptr, L"System"},
      {L"\\Software", nullptr, L"Software"},
      {L"HKLMX\\Software", nullptr, L"Software"},
      {L"", nullptr, L""},
  };
  for (const Case& c : cases) {
    // GetRootKey changes its argument in place, so each row works on a copy.
    std::wstring name = c.full_name;
    EXPECT_EQ(c.root, RegKey::GetRootKey(&name)) << c.full_name;
    EXPECT_EQ(c.subkey, name) << c.full_name;
  }
}

TEST_F(RegKeyTest, UnknownRootsFailWithTheirOwnCodes) {
  // Three ways to be unknown: a root Windows has but RegKey does not accept, an empty root name,
  // and a name without a backslash.
  for (const wchar_t* name : {L"HKEY_CURRENT_CONFIG\\System", L"\\Software", L"HKXX"}) {
    RegKey key;
    EXPECT_EQ(kUnknownRootOnOpen, key.Open(name, KEY_READ)) << name;
    EXPECT_EQ(nullptr, key.Key());

    std::wstring text = L"left over";
    // The static operations report 0x80070003 for the same names that give 0x80070273 from Open,
    // so callers cannot test for one code in both places.
    EXPECT_EQ(kPathNotFound, RegKey::GetValue(name, L"v", &text)) << name;
    EXPECT_EQ(L"", text);
    DWORD number = 0;
    EXPECT_EQ(kPathNotFound, RegKey::QueryTypedValue(name, L"v", REG_DWORD, &number, nullptr));
    std::unique_ptr<uint8_t[]> bytes;
    DWORD count = 0;
    EXPECT_EQ(kPathNotFound, RegKey::GetValue(name, L"v", &bytes, &count));
    const uint8_t data[] = {1};
    EXPECT_EQ(kPathNotFound, RegKey::SetValue(name, L"v", data, sizeof(data)));
    EXPECT_FALSE(RegKey::HasValue(name, L"v"));
  }
}

TEST_F(RegKeyTest, OpensARootByItsNameAlone) {
  RegKey key;
  ASSERT_EQ(S_OK, key.Open(L"HKLM", KEY_READ));
  EXPECT_NE(nullptr, key.Key());
  RegKey test_key;
  // The handle opened for HKLM stands in for the predefined root, so a path relative to it reaches
  // the fixture's key.
  EXPECT_EQ(S_OK, test_key.Open(key.Key(), subkey_.c_str(), KEY_READ));
  EXPECT_EQ(S_OK, key.Close());
  EXPECT_EQ(nullptr, key.Key());
  EXPECT_EQ(S_OK, key.Close());  // nothing held: 0
}

TEST_F(RegKeyTest, ReadsStringsAndReportsMissingOnes) {
  PutString(L"text", L"hello");
  PutString(nullptr, L"the default");
  // Zero bytes, so not even a terminator is stored; the read must still give an empty string.
  Put(L"empty", REG_SZ, L"", 0);
  // Stored without its terminator, and with an odd byte count.
  Put(L"unterminated", REG_SZ, L"abc", 3 * sizeof(wchar_t));
  // The three bytes are 'a', 0, 'b'. The first two make L'a'; the lone 'b' becomes L'b' with a
  // zero high byte, hence L"ab" in the table below.
  Put(L"odd", REG_SZ, "a\0b", 3);
  PutString(L"expand", L"%SystemRoot%\\zorvan", REG_EXPAND_SZ);
  // The system directory differs between machines, so the expected text is expanded here at run
  // time.
  wchar_t expanded[MAX_PATH] = {};
  ASSERT_NE(0u, ::ExpandEnvironmentStringsW(L"%SystemRoot%\\zorvan", expanded, MAX_PATH));
  // If expansion changed nothing, the "expand" row would pass even for a reader that returns the
  // stored text as it is.
  ASSERT_STRNE(L"%SystemRoot%\\zorvan", expanded);

  struct Case {
    const wchar_t* value_name;
    HRESULT result;
    std::wstring text;
  };
  const Case cases[] = {
      {L"text", S_OK, L"hello"},
      {nullptr, S_OK, L"the default"},
      {L"empty", S_OK, L""},
      {L"unterminated", S_OK, L"abc"},
      {L"odd", S_OK, L"ab"},  // the half character is kept, nothing past it read
      {L"expand", S_OK, expanded},
      {L"missing", kFileNotFound, L""},
  };
  RegKey key;
  ASSERT_EQ(S_OK, key.Open(FullName().c_str(), KEY_READ));
  // Each value is read through the held key and again by full name; both ways must give the same
  // code and text.
  for (const Case& c : cases) {
    const wchar_t* label = c.value_name ? c.value_name : L"(default)";
    std::wstring text = L"left over";
    EXPECT_EQ(c.result, key.GetValue(c.value_name, &text)) << label;
    EXPECT_EQ(c.text, text) << label;
    text = L"left over";
    EXPECT_EQ(c.result, RegKey::GetValue(FullName().c_str(), c.value_name, &text)) << label;
    EXPECT_EQ(c.text, text) << label;
  }

  std::wstring text = L"left over";
  // A missing key gives the same code as a missing value, so the code alone does not tell which
  // one is absent.
  EXPECT_EQ(kFileNotFound, RegKey::GetValue(FullName(L"\\no such key").c_str(), L"text", &text));
  EXPECT_EQ(L"", text);
}

TEST_F(RegKeyTest, ReadsOfAnotherStoredTypeFailAndLeaveTheOutputAlone) {
  const DWORD number = 0x41424344;
  const uint64_t wide = 0x1122334455667788ull;
  Put(L"dword", REG_DWORD, &number, sizeof(number));
  Put(L"qword", REG_QWORD, &wide, sizeof(wide));
  Put(L"two bytes", REG_BINARY, "\x01\x02", 2);
  // The right size for a DWORD but the wrong type; "short dword" below is the reverse, the right
  // type with only 2 bytes. Both must be refused.
  Put(L"four bytes", REG_BINARY, "\x01\x02\x03\x04", 4);
  Put(L"short dword", REG_DWORD, "\x05\x06", 2);
  PutString(L"text", L"8");  // 4 bytes of REG_SZ: the size of a DWORD
  // The literal holds a, NUL, b, NUL and the compiler's own NUL: 5 characters, a complete list of
  // two strings.
  Put(L"multi", REG_MULTI_SZ, L"a\0b\0", 5 * sizeof(wchar_t));

  RegKey key;
  ASSERT_EQ(S_OK, key.Open(FullName().c_str(), KEY_READ));
  for (const wchar_t* name : {L"dword", L"qword", L"two bytes", L"four bytes", L"multi"}) {
    // Unlike the number reads below, a refused string read does not keep the old content: it
    // clears it.
    std::wstring text = L"left over";
    EXPECT_EQ(kTypeMismatch, key.GetValue(name, &text)) << name;
    EXPECT_EQ(L"", text) << name;
  }
  for (const wchar_t* name : {L"qword", L"two bytes", L"four bytes", L"short dword", L"text"}) {
    DWORD value = 7;
    EXPECT_EQ(kTypeMismatch, key.GetValue(name, &value)) << name;
    EXPECT_EQ(7u, value) << name;
  }
  // "dword" has the wrong type and size for a 64-bit read. Neither value may be widened to fill
  // the 8 bytes, so the 7 must survive.
  for (const wchar_t* name : {L"dword", L"four bytes"}) {
    uint64_t value = 7;
    EXPECT_EQ(kTypeMismatch,
              RegKey::QueryTypedValue(FullName().c_str(), name, REG_QWORD, &value, nullptr))
        << name;
    EXPECT_EQ(7u, value) << name;
  }
  DWORD value = 0;
  EXPECT_EQ(S_OK, key.GetValue(L"dword", &value));
  EXPECT_EQ(number, value);
  EXPECT_EQ(kFileNotFound, key.GetValue(L"missing", &value));
}

TEST_F(RegKeyTest, TypedReadGivesEachSupportedType) {
  const DWORD number = 0xCAFEF00D;
  const uint64_t wide = 0x0123456789ABCDEFull;
  // Zeros at the start and the end show that the length comes from the stored size, 5, and not
  // from a search for a terminator.
  const uint8_t bytes[] = {0, 1, 2, 0xFF, 0};
  Put(L"dword", REG_DWORD, &number, sizeof(number));
  Put(L"qword", REG_QWORD, &wide, sizeof(wide));
  Put(L"binary", REG_BINARY, bytes, sizeof(bytes));
  Put(L"empty binary", REG_BINARY, nullptr, 0);
  PutString(L"text", L"zorvan");
  const std::wstring name = FullName();

  DWORD got_number = 0;
  // A null byte_count is allowed here because only REG_BINARY reads write the size.
  EXPECT_EQ(S_OK, RegKey::QueryTypedValue(name.c_str(), L"dword", REG_DWORD, &got_number, nullptr));
  EXPECT_EQ(number, got_number);
  uint64_t got_wide = 0;
  EXPECT_EQ(S_OK, RegKey::QueryTypedValue(name.c_str(), L"qword", REG_QWORD, &got_wide, nullptr));
  EXPECT_EQ(wide, got_wide);
  std::wstring text;
  EXPECT_EQ(S_OK, RegKey::QueryTypedValue(name.c_str(), L"text", REG_SZ, &text, nullptr));
  EXPECT_EQ(L"zorvan", text);

  std::unique_ptr<uint8_t[]> data;
  DWORD count = 0;
  ASSERT_EQ(S_OK, RegKey::GetValue(name.c_str(), L"binary", &data, &count));
  // The count and the pointer are asserted before memcmp, which would otherwise read through null
  // or past a shorter buffer.
  ASSERT_EQ(sizeof(bytes), count);
  ASSERT_NE(nullptr, data);
  EXPECT_EQ(0, memcmp(bytes, data.get(), sizeof(bytes)));

  // `data` still holds the five bytes from the read above, and count is set to 99, so both checks
  // show that an empty value overwrites old output.
  count = 99;
  EXPECT_EQ(S_OK, RegKey::GetValue(name.c_str(), L"empty binary", &data, &count));
  EXPECT_EQ(nullptr, data);
  EXPECT_EQ(0u, count);

  EXPECT_EQ(kFileNotFound, RegKey::GetValue(name.c_str(), L"missing", &data, &count));
  EXPECT_EQ(nullptr, data);

  // Types outside the table are refused without reading.
  for (DWORD type : {DWORD{REG_NONE}, DWORD{REG_EXPAND_SZ}, DWORD{REG_DWORD_BIG_ENDIAN},
                     DWORD{REG_LINK}, DWORD{12}}) {
    // The value does exist, so the refusal comes from the requested type alone. REG_EXPAND_SZ is
    // refused as a request even though a REG_SZ read accepts values stored with that type.
    DWORD untouched = 5;
    EXPECT_EQ(kTypeMismatch,
              RegKey::QueryTypedValue(name.c_str(), L"dword", type, &untouched, &count))
        << type;
    EXPECT_EQ(5u, untouched) << type;
  }
}

TEST_F(RegKeyTest, SplitsMultiStringValues) {
  struct Case {
    const wchar_t* value_name;
    // The exact characters to store, NULs included; nothing is appended, so a row can leave out
    // the closing pair.
    std::vector<wchar_t> data;
    HRESULT result;
    std::vector<std::wstring> strings;
  };
  // A list ends with two NULs, one for the last string and one for the list. {a, b, NUL} lacks the
  // second and is an error, while data of fewer than two characters reads as an empty list with
  // S_OK.
  const Case cases[] = {
      {L"two", {L'a', 0, L'b', 0, 0}, S_OK, {L"a", L"b"}},
      {L"longer", {L'a', L'b', 0, L'c', L'd', L'e', 0, 0}, S_OK, {L"ab", L"cde"}},
      {L"one", {L'a', 0, 0}, S_OK, {L"a"}},
      {L"no final pair", {L'a', L'b', 0}, kInvalidArgument, {}},
      {L"single nul", {0}, S_OK, {}},
      {L"two nuls", {0, 0}, S_OK, {}},
      {L"single char", {L'a'}, S_OK, {}},
      {L"nothing", {}, S_OK, {}},
      // Strings after an empty one are not reached.
      {L"stops at empty", {L'a', 0, 0, L'b', 0, 0}, S_OK, {L"a"}},
  };
  for (const Case& c : cases) {
    Put(c.value_name, REG_MULTI_SZ, c.data.data(),
        static_cast<DWORD>(c.data.size() * sizeof(wchar_t)));
  }
  // An odd byte count: the last half character is not part of the list.
  Put(L"odd", REG_MULTI_SZ, "a\0\0\0\0\0x", 7);

  for (const Case& c : cases) {
    // Preset so that the rows expecting {} prove the vector is emptied, on the failing row as well
    // as on the successful ones.
    std::vector<std::wstring> strings = {L"left over"};
    EXPECT_EQ(c.result, RegKey::QueryTypedValue(FullName().c_str(), c.value_name, REG_MULTI_SZ,
                                                &strings, nullptr))
        << c.value_name;
    EXPECT_EQ(c.strings, strings) << c.value_name;
  }
  std::vector<std::wstring> strings;
  // 7 bytes hold 7 / 2 = 3 whole characters, a, NUL, NUL, which is a complete list; the trailing
  // 'x' byte is dropped.
  EXPECT_EQ(S_OK,
            RegKey::QueryTypedValue(FullName().c_str(), L"odd", REG_MULTI_SZ, &strings, nullptr));
  EXPECT_EQ(std::vector<std::wstring>{L"a"}, strings);
  EXPECT_EQ(kFileNotFound, RegKey::QueryTypedValue(FullName().c_str(), L"missing", REG_MULTI_SZ,
                                                   &strings, nullptr));
}

TEST_F(RegKeyTest, AFailedSecondOpenKeepsTheFirstKey) {
  PutString(L"text", L"still here");
  RegKey key;
  ASSERT_EQ(S_OK, key.Open(FullName().c_str(), KEY_READ));
  const HKEY first = key.Key();
  // One failure comes from the registry and the next from the root lookup; neither may close or
  // replace the held key.
  EXPECT_EQ(kFileNotFound, key.Open(HKEY_LOCAL_MACHINE, L"Software\\Zorvan Tests\\none", KEY_READ));
  EXPECT_EQ(kUnknownRootOnOpen, key.Open(L"HKXX\\Software", KEY_READ));
  EXPECT_EQ(first, key.Key());
  std::wstring text;
  EXPECT_EQ(S_OK, key.GetValue(L"text", &text));
  EXPECT_EQ(L"still here", text);

  // A successful open replaces the key.
  EXPECT_EQ(S_OK, key.Open(L"HKLM\\Software", KEY_READ));
  // The handles must differ because the new key is opened while the old one is still held. Closing
  // first could let Windows hand out the same handle value again.
  EXPECT_NE(first, key.Key());
  EXPECT_EQ(kFileNotFound, key.GetValue(L"text", &text));
}

TEST_F(RegKeyTest, CreateOpensOrMakesTheKey) {
  RegKey key;
  // Neither "made" nor "here" exists yet, so Create has to make two levels.
  const std::wstring deeper = subkey_ + L"\\made\\here";
  ASSERT_EQ(S_OK, key.Create(HKEY_LOCAL_MACHINE, deeper.c_str()));
  ASSERT_EQ(ERROR_SUCCESS, ::RegSetValueExW(key.Key(), L"v", 0, REG_SZ,
                                            reinterpret_cast<const BYTE*>(L"x"), 4));
  // The second call finds the key already there. Reading "v" back afterwards shows that the key
  // was opened with its values intact; it also replaces a key held by the same object.
  ASSERT_EQ(S_OK, key.Create(HKEY_LOCAL_MACHINE, deeper.c_str()));
  std::wstring text;
  EXPECT_EQ(S_OK, key.GetValue(L"v", &text));
  EXPECT_EQ(L"x", text);
}

TEST_F(RegKeyTest, SetValueCreatesMissingKeysAndWritesBinaryValues) {
  const uint8_t bytes[] = {9, 8, 7, 0, 6};
  struct Case {
    std::wstring full_name;
  };
  // The HKCU row starts further back: the fixture makes its key only under HKLM, so SetValue must
  // create the test key itself as well as "new".
  const Case cases[] = {
      {FullName(L"\\new\\deeper")},
      {L"hkcu\\" + subkey_ + L"\\new"},
  };
  for (const Case& c : cases) {
    const wchar_t* name = c.full_name.c_str();
    EXPECT_FALSE(RegKey::HasValue(name, L"data")) << name;
    ASSERT_EQ(S_OK, RegKey::SetValue(name, L"data", bytes, sizeof(bytes))) << name;
    EXPECT_TRUE(RegKey::HasValue(name, L"data")) << name;

    std::unique_ptr<uint8_t[]> data;
    DWORD count = 0;
    ASSERT_EQ(S_OK, RegKey::GetValue(name, L"data", &data, &count)) << name;
    ASSERT_EQ(sizeof(bytes), count);
    EXPECT_EQ(0, memcmp(bytes, data.get(), count));

    // A null pointer writes an empty value, whatever the count says.
    ASSERT_EQ(S_OK, RegKey::SetValue(name, L"data", nullptr, 5)) << name;
    EXPECT_TRUE(RegKey::HasValue(name, L"data")) << name;
    count = 99;
    EXPECT_EQ(S_OK, RegKey::GetValue(name, L"data", &data, &count));
    EXPECT_EQ(nullptr, data);
    EXPECT_EQ(0u, count);
  }
  // The value is written as REG_BINARY.
  DWORD type = REG_NONE;
  HKEY made = nullptr;
  // Asks Windows directly for the stored type. The last write to this key was the null one, so
  // this covers the type of an empty value.
  ASSERT_EQ(ERROR_SUCCESS, ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, (subkey_ + L"\\new\\deeper").c_str(),
                                           0, KEY_READ, &made));
  EXPECT_EQ(ERROR_SUCCESS, ::RegQueryValueExW(made, L"data", nullptr, &type, nullptr, nullptr));
  ::RegCloseKey(made);
  EXPECT_EQ(DWORD{REG_BINARY}, type);
}

TEST_F(RegKeyTest, HasValueIsTrueOnlyForAnExistingValueInAReadableKey) {
  PutString(L"text", L"x");
  // A value with no data still counts as existing.
  Put(L"empty", REG_BINARY, nullptr, 0);
  EXPECT_TRUE(RegKey::HasValue(FullName().c_str(), L"text"));
  EXPECT_TRUE(RegKey::HasValue(FullName().c_str(), L"empty"));
  // A value that Windows itself provides, reached through the long root name.
  EXPECT_TRUE(RegKey::HasValue(L"HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion",
                               L"CurrentVersion"));
  // HasValue returns only a bool, so a missing value, a missing key and an unknown root all look
  // alike to the caller.
  EXPECT_FALSE(RegKey::HasValue(FullName().c_str(), L"missing"));
  EXPECT_FALSE(RegKey::HasValue(FullName(L"\\missing").c_str(), L"text"));
  EXPECT_FALSE(RegKey::HasValue(L"HKEY_CURRENT_CONFIG\\Software", L"text"));
}

}  // namespace
