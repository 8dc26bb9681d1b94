#include "base/reg_key.h"

#include <shlwapi.h>
#include <wchar.h>

#include <new>

#include "base/last_error.h"
#include "base/multi_string.h"

namespace {

// HRESULT_FROM_WIN32 of the codes this file returns itself.
constexpr HRESULT kOutOfMemory = static_cast<HRESULT>(0x8007000E);
constexpr HRESULT kPathNotFound = static_cast<HRESULT>(0x80070003);
constexpr HRESULT kInvalidArgument = static_cast<HRESULT>(0x80070057);
constexpr HRESULT kUnknownRootOnOpen = static_cast<HRESULT>(0x80070273);
constexpr HRESULT kTypeMismatch = static_cast<HRESULT>(0x8007065D);  // ERROR_DATATYPE_MISMATCH

// The root keys, and their names: for each root in that order its short and
// its long name, each ended by a NUL.
const HKEY kRootKeys[] = {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, HKEY_USERS, HKEY_CLASSES_ROOT};
const wchar_t kRootNames[] =
    L"HKLM\0HKEY_LOCAL_MACHINE\0HKCU\0HKEY_CURRENT_USER\0HKU\0HKEY_USERS\0HKCR\0HKEY_CLASSES_ROOT";

// SHQueryValueExW hands REG_EXPAND_SZ data back expanded; depending on the
// Windows version the type it reports is then REG_SZ or still REG_EXPAND_SZ.
bool IsStringType(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ; }

// The size and type of a value, without its data.
LSTATUS QuerySize(HKEY key, const wchar_t* name, DWORD* type, DWORD* size) {
  *type = REG_NONE;
  *size = 0;
  return ::SHQueryValueExW(key, name, nullptr, type, nullptr, size);
}

HRESULT ReadString(HKEY key, const wchar_t* name, std::wstring* value) {
  value->clear();
  DWORD type;
  DWORD size;
  LSTATUS status = QuerySize(key, name, &type, &size);
  if (status != ERROR_SUCCESS) return FoldError(status);
  // Only string data is read as a string: bytes of another type are no text.
  if (!IsStringType(type)) return kTypeMismatch;
  if (size == 0) return S_OK;
  // Room for every stored byte (an odd count included) plus one terminator
  // that the read cannot overwrite, so the length search below stays inside
  // the buffer even when the stored string lacks its NUL.
  const size_t chars = (size + 1) / 2 + 1;
  std::unique_ptr<wchar_t[]> buffer(new (std::nothrow) wchar_t[chars]());
  if (!buffer) return kOutOfMemory;
  DWORD read_size = size;
  status = ::SHQueryValueExW(key, name, nullptr, &type, buffer.get(), &read_size);
  if (status != ERROR_SUCCESS) return FoldError(status);
  if (!IsStringType(type)) return kTypeMismatch;
  size_t length = 0;  // up to the first NUL, never into the kept terminator
  while (length < chars - 1 && buffer[length] != L'\0') ++length;
  value->assign(buffer.get(), length);
  return S_OK;
}

// Reads a fixed-size value (REG_DWORD, REG_QWORD) of exactly that type and
// size; anything else leaves *value untouched.
template <typename T>
HRESULT ReadFixed(HKEY key, const wchar_t* name, DWORD wanted_type, T* value) {
  DWORD type;
  DWORD size;
  LSTATUS status = QuerySize(key, name, &type, &size);
  if (status != ERROR_SUCCESS) return FoldError(status);
  if (type != wanted_type || size != sizeof(T)) return kTypeMismatch;
  T data = 0;
  size = sizeof(T);
  status = ::SHQueryValueExW(key, name, nullptr, &type, &data, &size);
  if (status != ERROR_SUCCESS) return FoldError(status);
  if (type != wanted_type || size != sizeof(T)) return kTypeMismatch;
  *value = data;
  return S_OK;
}

HRESULT ReadBinary(HKEY key, const wchar_t* name, std::unique_ptr<uint8_t[]>* value,
                   DWORD* byte_count) {
  value->reset();
  *byte_count = 0;
  DWORD type;
  DWORD size;
  LSTATUS status = QuerySize(key, name, &type, &size);
  if (status != ERROR_SUCCESS || size == 0) return FoldError(status);
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[size]);
  if (!buffer) return kOutOfMemory;
  DWORD read_size = size;
  status = ::SHQueryValueExW(key, name, nullptr, &type, buffer.get(), &read_size);
  if (status != ERROR_SUCCESS) return FoldError(status);
  *value = std::move(buffer);
  *byte_count = read_size;
  return S_OK;
}

HRESULT ReadMultiString(HKEY key, const wchar_t* name, std::vector<std::wstring>* strings) {
  strings->clear();
  std::unique_ptr<uint8_t[]> data;
  DWORD size = 0;
  const HRESULT hr = ReadBinary(key, name, &data, &size);
  if (FAILED(hr)) return hr;
  // operator new[] aligns the buffer for any fundamental type.
  const wchar_t* chars = reinterpret_cast<const wchar_t*>(data.get());
  if (!SplitWideMultiString(chars, size / sizeof(wchar_t), strings)) return kInvalidArgument;
  return S_OK;
}

// The root key named by the first `length` characters of `name`, compared
// (up to a NUL among them) without regard to case; null for an unknown root.
HKEY RootKeyNamed(const wchar_t* name, size_t length) {
  std::unique_ptr<wchar_t[]> root_name(new wchar_t[length + 1]);
  wmemcpy(root_name.get(), name, length);
  root_name[length] = L'\0';
  const wchar_t* known = kRootNames;
  for (const HKEY key : kRootKeys) {
    for (int form = 0; form < 2; ++form) {  // the short name, then the long one
      if (::lstrcmpiW(root_name.get(), known) == 0) return key;
      known += wcslen(known) + 1;
    }
  }
  return nullptr;
}

// The root key that a full key name names, and in *subkey the path behind
// its first backslash (empty when there is none).
HKEY SplitKeyName(const wchar_t* full_key_name, const wchar_t** subkey) {
  size_t length = 0;
  while (full_key_name[length] != L'\0' && full_key_name[length] != L'\\') ++length;
  *subkey = full_key_name + length + (full_key_name[length] != L'\0' ? 1 : 0);
  return RootKeyNamed(full_key_name, length);
}

// Opens the key of a full key name with `access`; `unknown_root` when the
// name's root is unknown.
HRESULT OpenNamed(RegKey* key, const wchar_t* full_key_name, REGSAM access,
                  HRESULT unknown_root) {
  const wchar_t* subkey = nullptr;
  const HKEY root = SplitKeyName(full_key_name, &subkey);
  if (root == nullptr) return unknown_root;
  return key->Open(root, subkey, access);
}

// The result of a read on an opened key, once the key is closed: the read's
// failure, else the close's result.
HRESULT CloseAfter(RegKey* key, HRESULT hr) {
  const HRESULT close_hr = key->Close();
  return FAILED(hr) ? hr : close_hr;
}

}  // namespace

RegKey::~RegKey() { RegKey::Close(); }

HRESULT RegKey::Close() {
  if (key_ == nullptr) return S_OK;
  const LSTATUS status = ::RegCloseKey(key_);
  key_ = nullptr;
  return FoldError(status);
}

HRESULT RegKey::Hold(HKEY key) {
  const HRESULT hr = Close();
  key_ = key;
  return hr;
}

HRESULT RegKey::Open(HKEY root, const wchar_t* subkey, REGSAM access) {
  HKEY key = nullptr;
  const LSTATUS status = ::RegOpenKeyExW(root, subkey, 0, access, &key);
  if (status != ERROR_SUCCESS) return FoldError(status);
  return Hold(key);
}

HRESULT RegKey::Open(const wchar_t* full_key_name, REGSAM access) {
  return OpenNamed(this, full_key_name, access, kUnknownRootOnOpen);
}

HRESULT RegKey::Create(HKEY root, const wchar_t* subkey) {
  HKEY key = nullptr;
  const LSTATUS status = ::RegCreateKeyExW(root, subkey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                           KEY_ALL_ACCESS, nullptr, &key, nullptr);
  if (status != ERROR_SUCCESS) return FoldError(status);
  return Hold(key);
}

HRESULT RegKey::GetValue(const wchar_t* value_name, std::wstring* value) const {
  return ReadString(key_, value_name, value);
}

HRESULT RegKey::GetValue(const wchar_t* value_name, DWORD* value) const {
  return ReadFixed(key_, value_name, REG_DWORD, value);
}

HKEY RegKey::GetRootKey(std::wstring* full_key_name) {
  const size_t slash = full_key_name->find(L'\\');
  const HKEY root = RootKeyNamed(full_key_name->c_str(),
                                 slash == std::wstring::npos ? full_key_name->size() : slash);
  if (slash == std::wstring::npos) {
    full_key_name->clear();
  } else {
    full_key_name->erase(0, slash + 1);
  }
  return root;
}

HRESULT RegKey::QueryTypedValue(const wchar_t* full_key_name, const wchar_t* value_name,
                                DWORD type, void* value, DWORD* byte_count) {
  RegKey key;
  HRESULT hr = OpenNamed(&key, full_key_name, KEY_READ, kPathNotFound);
  if (FAILED(hr)) return hr;

  switch (type) {
    case REG_SZ:
      hr = ReadString(key.Key(), value_name, static_cast<std::wstring*>(value));
      break;
    case REG_BINARY: {
      DWORD count = 0;
      hr = ReadBinary(key.Key(), value_name, static_cast<std::unique_ptr<uint8_t[]>*>(value),
                      &count);
      if (byte_count != nullptr) *byte_count = count;
      break;
    }
    case REG_DWORD:
      hr = ReadFixed(key.Key(), value_name, REG_DWORD, static_cast<DWORD*>(value));
      break;
    case REG_MULTI_SZ:
      hr = ReadMultiString(key.Key(), value_name, static_cast<std::vector<std::wstring>*>(value));
      break;
    case REG_QWORD:
      hr = ReadFixed(key.Key(), value_name, REG_QWORD, static_cast<uint64_t*>(value));
      break;
    default:
      hr = kTypeMismatch;
      break;
  }
  return CloseAfter(&key, hr);
}

// The two typed forms that the program uses read on their own rather than
// through QueryTypedValue, so that a program that does not use the other
// types does not carry their readers.
HRESULT RegKey::GetValue(const wchar_t* full_key_name, const wchar_t* value_name,
                         std::wstring* value) {
  value->clear();
  RegKey key;
  HRESULT hr = OpenNamed(&key, full_key_name, KEY_READ, kPathNotFound);
  if (SUCCEEDED(hr)) hr = CloseAfter(&key, ReadString(key.Key(), value_name, value));
  if (FAILED(hr)) value->clear();
  return hr;
}

HRESULT RegKey::GetValue(const wchar_t* full_key_name, const wchar_t* value_name,
                         std::unique_ptr<uint8_t[]>* value, DWORD* byte_count) {
  RegKey key;
  const HRESULT hr = OpenNamed(&key, full_key_name, KEY_READ, kPathNotFound);
  if (FAILED(hr)) return hr;
  DWORD count = 0;
  const HRESULT read_hr = ReadBinary(key.Key(), value_name, value, &count);
  if (byte_count != nullptr) *byte_count = count;
  return CloseAfter(&key, read_hr);
}

HRESULT RegKey::SetValue(const wchar_t* full_key_name, const wchar_t* value_name,
                         const uint8_t* bytes, DWORD byte_count) {
  const wchar_t* subkey = nullptr;
  const HKEY root = SplitKeyName(full_key_name, &subkey);
  if (root == nullptr) return kPathNotFound;
  RegKey key;
  const HRESULT hr = key.Create(root, subkey);
  if (FAILED(hr)) return hr;
  const LSTATUS status = ::RegSetValueExW(key.Key(), value_name, 0, REG_BINARY, bytes,
                                          bytes != nullptr ? byte_count : 0);
  const HRESULT close_hr = key.Close();
  return status != ERROR_SUCCESS ? FoldError(status) : close_hr;
}

bool RegKey::HasValue(const wchar_t* full_key_name, const wchar_t* value_name) {
  RegKey key;
  if (FAILED(OpenNamed(&key, full_key_name, KEY_READ, E_FAIL))) return false;
  return ::RegQueryValueExW(key.Key(), value_name, nullptr, nullptr, nullptr, nullptr) ==
         ERROR_SUCCESS;
}
