/*
 * Snapshots one registry value, lets a test overwrite or delete it, and puts the old state back
 * when the object is destroyed. The constructor records either the outermost missing key of the
 * path or the value's type and bytes, and the destructor acts on whichever it finds. The typed
 * setters funnel into Set, which the destructor also uses to write the old bytes back. The free
 * functions at the end share no state with the class; each opens and closes a key of its own.
 */
#include "testing/registry_value.h"

namespace {

bool KeyExists(HKEY root, const std::wstring& subkey) {
  HKEY key = nullptr;
  if (::RegOpenKeyExW(root, subkey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  ::RegCloseKey(key);
  return true;
}

}  // namespace

SavedRegistryValue::SavedRegistryValue(HKEY root, const std::wstring& subkey,
                                       const std::wstring& value_name)
    : root_(root), subkey_(subkey), value_name_(value_name) {
  // The outermost missing key along the path, if any.
  size_t end = 0;
  // For Software\A\B the prefixes tried are Software, Software\A and then the whole path, the last
  // when find returns npos and substr takes everything. The first one missing is the top of what a
  // later Set would create.
  while (end != std::wstring::npos) {
    end = subkey_.find(L'\\', end + 1);
    const std::wstring prefix = subkey_.substr(0, end);
    // An empty path, or the last step of one that ends in a backslash, names no further key and is
    // skipped.
    if (!prefix.empty() && prefix.back() != L'\\' && !KeyExists(root_, prefix)) {
      first_missing_key_ = prefix;
      return;
    }
  }
  HKEY key = nullptr;
  if (::RegOpenKeyExW(root_, subkey_.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return;
  DWORD size = 0;
  // Without a buffer the query yields only type and size, so data_ can be sized before the second
  // call fetches the bytes. A zero-length value passes a null buffer and still counts as existing.
  if (::RegQueryValueExW(key, value_name_.c_str(), nullptr, &type_, nullptr, &size) ==
      ERROR_SUCCESS) {
    data_.resize(size);
    existed_ = ::RegQueryValueExW(key, value_name_.c_str(), nullptr, &type_,
                                  size ? data_.data() : nullptr, &size) == ERROR_SUCCESS;
    data_.resize(size);
  }
  ::RegCloseKey(key);
}

SavedRegistryValue::~SavedRegistryValue() {
  // Deleting the tree takes the value along with every key made below, so there is no old value
  // left to restore.
  if (!first_missing_key_.empty()) {
    ::RegDeleteTreeW(root_, first_missing_key_.c_str());
    return;
  }
  if (existed_) {
    Set(type_, data_.empty() ? nullptr : data_.data(), static_cast<DWORD>(data_.size()));
  } else {
    Delete();
  }
}

bool SavedRegistryValue::Set(DWORD type, const void* data, DWORD size) {
  HKEY key = nullptr;
  if (::RegCreateKeyExW(root_, subkey_.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS) {
    return false;
  }
  const LSTATUS status = ::RegSetValueExW(key, value_name_.c_str(), 0, type,
                                          static_cast<const BYTE*>(data), size);
  ::RegCloseKey(key);
  return status == ERROR_SUCCESS;
}

bool SavedRegistryValue::SetString(const std::wstring& text, DWORD type) {
  // The size counts the terminating zero: "ab" is stored as 3 characters, 6 bytes.
  return Set(type, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

bool SavedRegistryValue::SetDword(DWORD value) { return Set(REG_DWORD, &value, sizeof(value)); }

bool SavedRegistryValue::SetBinary(const std::vector<uint8_t>& bytes) {
  return Set(REG_BINARY, bytes.empty() ? nullptr : bytes.data(),
             static_cast<DWORD>(bytes.size()));
}

bool SavedRegistryValue::Delete() {
  HKEY key = nullptr;
  const LSTATUS open = ::RegOpenKeyExW(root_, subkey_.c_str(), 0, KEY_SET_VALUE, &key);
  // Without its key the value is gone too. Opening instead of creating keeps this call from
  // leaving an empty key behind.
  if (open == ERROR_FILE_NOT_FOUND) return true;
  if (open != ERROR_SUCCESS) return false;
  const LSTATUS status = ::RegDeleteValueW(key, value_name_.c_str());
  ::RegCloseKey(key);
  return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
}

bool ReadRegistryValue(HKEY root, const std::wstring& subkey, const wchar_t* value_name,
                       std::vector<uint8_t>* data, DWORD* type) {
  // Emptied first, so that a missing key leaves no bytes of an earlier read; *type is not touched
  // in that case.
  data->clear();
  HKEY key = nullptr;
  if (::RegOpenKeyExW(root, subkey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  DWORD value_type = REG_NONE;
  DWORD size = 0;
  LSTATUS status = ::RegQueryValueExW(key, value_name, nullptr, &value_type, nullptr, &size);
  if (status == ERROR_SUCCESS) {
    data->resize(size);
    status = ::RegQueryValueExW(key, value_name, nullptr, &value_type,
                                size ? data->data() : nullptr, &size);
    data->resize(size);
  }
  ::RegCloseKey(key);
  if (type != nullptr) *type = value_type;
  return status == ERROR_SUCCESS;
}

// Returns nothing, so a refused create or write shows only when the value is read back.
void WriteRegistryValue(HKEY root, const std::wstring& subkey, const wchar_t* value_name,
                        DWORD type, const std::vector<uint8_t>& data) {
  HKEY key = nullptr;
  if (::RegCreateKeyExW(root, subkey.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS) {
    return;
  }
  ::RegSetValueExW(key, value_name, 0, type, data.empty() ? nullptr : data.data(),
                   static_cast<DWORD>(data.size()));
  ::RegCloseKey(key);
}

void WriteRegistryString(HKEY root, const std::wstring& subkey, const wchar_t* value_name,
                         const std::wstring& text) {
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text.c_str());
  WriteRegistryValue(root, subkey, value_name, REG_SZ,
                     std::vector<uint8_t>(bytes, bytes + (text.size() + 1) * sizeof(wchar_t)));
}

void DeleteRegistryValue(HKEY root, const std::wstring& subkey, const wchar_t* value_name) {
  HKEY key = nullptr;
  if (::RegOpenKeyExW(root, subkey.c_str(), 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
  ::RegDeleteValueW(key, value_name);
  ::RegCloseKey(key);
}
