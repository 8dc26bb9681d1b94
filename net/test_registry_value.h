// Test helper: one registry value of the shared test prefix that a test
// changes and must put back. The value (or its absence, and the absence of its
// key and of the key's missing parents) is remembered at construction and
// restored when the object goes out of scope, so later programs of the run
// (the end-to-end tests among them) see the prefix as it was.
#ifndef ZORVAN_NET_TEST_REGISTRY_VALUE_H_
#define ZORVAN_NET_TEST_REGISTRY_VALUE_H_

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

#endif  // ZORVAN_NET_TEST_REGISTRY_VALUE_H_
