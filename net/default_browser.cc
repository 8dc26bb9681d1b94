#include "net/default_browser.h"

#include "base/reg_key.h"

namespace quelm {

namespace {

// The machine's key by full name; the user's is the same path under the
// user's root, the text after "HKLM\\".
const wchar_t kMachineStartMenuInternet[] =
    L"HKLM\\SOFTWARE\\Clients\\StartMenuInternet";
const wchar_t* const kStartMenuInternet = kMachineStartMenuInternet + 5;

}  // namespace

HRESULT GetDefaultBrowserName(std::wstring* name) {
  name->clear();
  // HKEY_CURRENT_USER stays mapped to the process's user while the thread
  // impersonates someone else; RegOpenCurrentUser opens the root of the user
  // the thread runs as.
  HKEY user_root = nullptr;
  if (::RegOpenCurrentUser(KEY_READ, &user_root) != ERROR_SUCCESS)
    user_root = nullptr;
  {
    RegKey key;
    // A failed read leaves the name empty.
    if (SUCCEEDED(key.Open(user_root ? user_root : HKEY_CURRENT_USER,
                           kStartMenuInternet, KEY_READ)))
      key.GetValue(nullptr, name);
  }
  if (user_root) ::RegCloseKey(user_root);
  if (name->empty()) RegKey::GetValue(kMachineStartMenuInternet, nullptr, name);
  if (name->empty()) *name = L"IEXPLORE.EXE";
  return S_OK;
}

HRESULT GetDefaultBrowserType(BrowserType* type) {
  *type = BROWSER_UNKNOWN;
  std::wstring name;
  const HRESULT hr = GetDefaultBrowserName(&name);
  if (FAILED(hr)) return hr;
  if (::lstrcmpiW(name.c_str(), L"IEXPLORE.EXE") == 0) {
    *type = BROWSER_IE;
  } else if (::lstrcmpiW(name.c_str(), L"FIREFOX.EXE") == 0) {
    *type = BROWSER_FIREFOX;
  }
  return S_OK;
}

}  // namespace quelm
