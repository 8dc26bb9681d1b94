/*
 * Snapshots one registry value when a SavedValue is constructed and undoes later changes when it
 * is destroyed, through the same helpers that tests can call directly. The object must exist
 * before the test's first write, or the test's own data is taken for the old state. The helpers
 * keep no key open between calls.
 */
#include "report/test_registry.h"

namespace {

bool KeyExists(HKEY root, const std::wstring& subkey) {
  HKEY key = nullptr;
  if (::RegOpenKeyExW(root, subkey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  ::RegCloseKey(key);
  return true;
}

}  // namespace

SavedValue::SavedValue(HKEY root, const std::wstring& subkey, const wchar_t* value_name)
    : root_(root), subkey_(subkey), value_name_(value_name) {
  // The shortest prefix of the path that does not exist yet: removing it
  // removes everything a test created on the way down.
  size_t end = 0;
  // Tries the path from the top down, the whole path last, when find gives npos: `A\B` is tested
  // as `A`, then as `A\B`. Searching from end + 1 steps past the backslash just found.
  while (end != std::wstring::npos) {
    end = subkey_.find(L'\\', end + 1);
    const std::wstring prefix = subkey_.substr(0, end);
    if (!KeyExists(root_, prefix)) {
      first_missing_key_ = prefix;
      break;
    }
  }
  had_value_ = ReadValue(root_, subkey_, value_name_.c_str(), &data_, &type_);
}

SavedValue::~SavedValue() {
  if (had_value_) {
    WriteValue(root_, subkey_, value_name_.c_str(), type_, data_);
  } else {
    // Opens the key without creating it, so a path that is missing stays missing.
    DeleteValue(root_, subkey_, value_name_.c_str());
  }
  if (!first_missing_key_.empty()) ::RegDeleteTreeW(root_, first_missing_key_.c_str());
}

bool ReadValue(HKEY root, const std::wstring& subkey, const wchar_t* value_name,
               std::vector<uint8_t>* data, DWORD* type) {
  data->clear();
  HKEY key = nullptr;
  if (::RegOpenKeyExW(root, subkey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  DWORD value_type = REG_NONE;
  DWORD size = 0;
  // Without a buffer this call yields only the type and byte count; the second call fills the
  // buffer and its count sets the final length.
  LSTATUS status = ::RegQueryValueExW(key, value_name, nullptr, &value_type, nullptr, &size);
  if (status == ERROR_SUCCESS) {
    data->resize(size);
    status = ::RegQueryValueExW(key, value_name, nullptr, &value_type, data->data(), &size);
    data->resize(size);
  }
  ::RegCloseKey(key);
  if (type != nullptr) *type = value_type;
  return status == ERROR_SUCCESS;
}

void WriteValue(HKEY root, const std::wstring& subkey, const wchar_t* value_name, DWORD type,
                const std::vector<uint8_t>& data) {
  HKEY key = nullptr;
  if (::RegCreateKeyExW(root, subkey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != ERROR_SUCCESS) {
    return;
  }
  ::RegSetValueExW(key, value_name, 0, type, data.data(), static_cast<DWORD>(data.size()));
  ::RegCloseKey(key);
}

void WriteString(HKEY root, const std::wstring& subkey, const wchar_t* value_name,
                 const std::wstring& text) {
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text.c_str());
  // The count includes the terminating null that REG_SZ data carries: two characters give (2 + 1)
  // * 2 = 6 bytes.
  WriteValue(root, subkey, value_name, REG_SZ,
             std::vector<uint8_t>(bytes, bytes + (text.size() + 1) * sizeof(wchar_t)));
}

void DeleteValue(HKEY root, const std::wstring& subkey, const wchar_t* value_name) {
  HKEY key = nullptr;
  if (::RegOpenKeyExW(root, subkey.c_str(), 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
  ::RegDeleteValueW(key, value_name);
  ::RegCloseKey(key);
}
