// For the report tests: puts a registry value back as it was. The tests share
// one Wine prefix with the end-to-end tests, which must not see what a report
// test wrote.
#ifndef ZORVAN_REPORT_TEST_REGISTRY_H_
#define ZORVAN_REPORT_TEST_REGISTRY_H_

#include <windows.h>

#include <stdint.h>

#include <string>
#include <vector>

// Remembers a value under HKLM (and which of the keys above it existed) when
// made, and restores exactly that when destroyed: the old data and type, or
// no value, and no key that did not exist.
class SavedHklmValue {
 public:
  SavedHklmValue(const std::wstring& subkey, const wchar_t* value_name);
  ~SavedHklmValue();
  SavedHklmValue(const SavedHklmValue&) = delete;
  SavedHklmValue& operator=(const SavedHklmValue&) = delete;

 private:
  std::wstring subkey_;
  std::wstring value_name_;
  std::wstring first_missing_key_;  // empty when the whole path existed
  bool had_value_ = false;
  DWORD type_ = REG_NONE;
  std::vector<uint8_t> data_;
};

// Raw access for setting up and checking, without the code under test.
// Returns false when the value is missing.
bool ReadHklmValue(const std::wstring& subkey, const wchar_t* value_name,
                   std::vector<uint8_t>* data, DWORD* type = nullptr);
void WriteHklmValue(const std::wstring& subkey, const wchar_t* value_name, DWORD type,
                    const std::vector<uint8_t>& data);
void WriteHklmString(const std::wstring& subkey, const wchar_t* value_name,
                     const std::wstring& text);
void DeleteHklmValue(const std::wstring& subkey, const wchar_t* value_name);

#endif  // ZORVAN_REPORT_TEST_REGISTRY_H_
