// RegKey: the one way the program reads and writes the registry. An instance
// holds at most one open key; the static operations take a full key name (a
// root name such as HKLM or HKEY_CURRENT_USER, a backslash, the subkey path),
// open the key, do one read or write and close it again.
#ifndef ZORVAN_BASE_REG_KEY_H_
#define ZORVAN_BASE_REG_KEY_H_

#include <windows.h>

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

class RegKey {
 public:
  RegKey() = default;
  virtual ~RegKey();
  RegKey(const RegKey&) = delete;
  RegKey& operator=(const RegKey&) = delete;

  // Closes the held key (0 when none is held); the handle is forgotten
  // whatever RegCloseKey answers.
  virtual HRESULT Close();

  // Open and Create replace the held key only once the new one is open, and
  // then return the result of closing the old one. On failure the key held
  // before stays held and open.
  HRESULT Open(HKEY root, const wchar_t* subkey, REGSAM access);
  // An unknown root gives 0x80070273 and opens nothing.
  HRESULT Open(const wchar_t* full_key_name, REGSAM access);
  // Opens the subkey with KEY_ALL_ACCESS, creating it when missing.
  HRESULT Create(HKEY root, const wchar_t* subkey);

  // Reads a string value; a null name reads the key's default value. Stored
  // REG_EXPAND_SZ strings come back expanded. A value of another type gives
  // 0x8007065D. *value is cleared on failure.
  HRESULT GetValue(const wchar_t* value_name, std::wstring* value) const;
  // Reads a REG_DWORD value. A value of another type or size gives
  // 0x8007065D and leaves *value unchanged.
  HRESULT GetValue(const wchar_t* value_name, DWORD* value) const;

  HKEY Key() const { return key_; }

  // The root key named before the first backslash of *full_key_name (null for
  // an unknown root); *full_key_name becomes the rest, the subkey path (empty
  // when there is no backslash).
  static HKEY GetRootKey(std::wstring* full_key_name);

  // Reads one value of the given type; `value` points to what that type
  // fills in:
  //   REG_SZ        std::wstring
  //   REG_BINARY    std::unique_ptr<uint8_t[]>  (null for zero bytes); the
  //                 stored size goes to *byte_count, the only type that
  //                 writes it
  //   REG_DWORD     DWORD
  //   REG_MULTI_SZ  std::vector<std::wstring>
  //   REG_QWORD     uint64_t
  // Any other type gives 0x8007065D without reading; an unknown root gives
  // 0x80070003.
  static HRESULT QueryTypedValue(const wchar_t* full_key_name, const wchar_t* value_name,
                                 DWORD type, void* value, DWORD* byte_count);

  // The REG_SZ read by full key name; *value is the empty string on failure.
  static HRESULT GetValue(const wchar_t* full_key_name, const wchar_t* value_name,
                          std::wstring* value);
  // The REG_BINARY read by full key name; the caller owns *value.
  static HRESULT GetValue(const wchar_t* full_key_name, const wchar_t* value_name,
                          std::unique_ptr<uint8_t[]>* value, DWORD* byte_count);

  // Writes `bytes` as a REG_BINARY value, creating the key when missing. A
  // null `bytes` writes an empty value.
  static HRESULT SetValue(const wchar_t* full_key_name, const wchar_t* value_name,
                          const uint8_t* bytes, DWORD byte_count);

  // True when the key opens for reading and the value exists.
  static bool HasValue(const wchar_t* full_key_name, const wchar_t* value_name);

 private:
  HRESULT Hold(HKEY key);

  HKEY key_ = nullptr;
};

#endif  // ZORVAN_BASE_REG_KEY_H_
