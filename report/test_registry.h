// For the report tests: puts a registry value back as it was. The tests share
// one Wine prefix with the end-to-end tests, which must not see what a report
// test wrote.
#ifndef ZORVAN_REPORT_TEST_REGISTRY_H_
#define ZORVAN_REPORT_TEST_REGISTRY_H_

#include <windows.h>

#include <stdint.h>

#include <string>
#include <vector>

// Remembers a value (and which of the keys above it existed) when made, and
// restores exactly that when destroyed: the old data and type, or no value,
// and no key that did not exist.
class SavedValue {
 public:
  SavedValue(HKEY root, const std::wstring& subkey, const wchar_t* value_name);
  ~SavedValue();
  SavedValue(const SavedValue&) = delete;
  SavedValue& operator=(const SavedValue&) = delete;

 private:
  HKEY root_;
  std::wstring subkey_;
  std::wstring value_name_;
  std::wstring first_missing_key_;  // empty when the whole path existed
  bool had_value_ = false;
  DWORD type_ = REG_NONE;
  std::vector<uint8_t> data_;
};

// Raw access for setting up and checking, without the code under test.
// Returns false when the value is missing.
bool ReadValue(HKEY root, const std::wstring& subkey, const wchar_t* value_name,
               std::vector<uint8_t>* data, DWORD* type = nullptr);
void WriteValue(HKEY root, const std::wstring& subkey, const wchar_t* value_name, DWORD type,
                const std::vector<uint8_t>& data);
void WriteString(HKEY root, const std::wstring& subkey, const wchar_t* value_name,
                 const std::wstring& text);
void DeleteValue(HKEY root, const std::wstring& subkey, const wchar_t* value_name);

#endif  // ZORVAN_REPORT_TEST_REGISTRY_H_
