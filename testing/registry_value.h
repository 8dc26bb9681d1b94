// Test support: registry values of the shared test prefix that a test changes
// and must put back, and raw access for setting up and checking without the
// code under test. A SavedRegistryValue remembers the value (or its absence,
// and the absence of its key and of the key's missing parents) at construction
// and restores it when it goes out of scope, so later programs of the run (the
// end-to-end tests among them) see the prefix as it was.
#ifndef ZORVAN_TESTING_REGISTRY_VALUE_H_
#define ZORVAN_TESTING_REGISTRY_VALUE_H_

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

class SavedRegistryValue {
 public:
  // An empty `value_name` is the key's default value.
  SavedRegistryValue(HKEY root, const std::wstring& subkey,
                     const std::wstring& value_name);
  ~SavedRegistryValue();
  SavedRegistryValue(const SavedRegistryValue&) = delete;
  SavedRegistryValue& operator=(const SavedRegistryValue&) = delete;

  // Each creates the key when missing; false when the registry refused.
  bool Set(DWORD type, const void* data, DWORD size);
  bool SetString(const std::wstring& text, DWORD type = REG_SZ);
  bool SetDword(DWORD value);
  bool SetBinary(const std::vector<uint8_t>& bytes);
  // Removes the value (true when it is gone, also when it never existed).
  bool Delete();

 private:
  HKEY root_;
  std::wstring subkey_;
  std::wstring value_name_;
  bool existed_ = false;
  DWORD type_ = REG_NONE;
  std::vector<uint8_t> data_;
  // The outermost key of `subkey_` that did not exist at construction; empty
  // when the whole path existed. Removed with its tree at the end.
  std::wstring first_missing_key_;
};

// Raw access. ReadRegistryValue returns false when the value is missing; the
// writers create the key when it is missing.
bool ReadRegistryValue(HKEY root, const std::wstring& subkey, const wchar_t* value_name,
                       std::vector<uint8_t>* data, DWORD* type = nullptr);
void WriteRegistryValue(HKEY root, const std::wstring& subkey, const wchar_t* value_name,
                        DWORD type, const std::vector<uint8_t>& data);
void WriteRegistryString(HKEY root, const std::wstring& subkey, const wchar_t* value_name,
                         const std::wstring& text);
void DeleteRegistryValue(HKEY root, const std::wstring& subkey, const wchar_t* value_name);

#endif  // ZORVAN_TESTING_REGISTRY_VALUE_H_
