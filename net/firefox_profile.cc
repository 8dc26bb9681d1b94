#include "net/firefox_profile.h"

#include <shlobj.h>
#include <shlwapi.h>

#include "net/profile_paths.h"

namespace quelm {

namespace {

// Text limits, terminators included; the profile-string reader cuts longer
// values.
constexpr DWORD kSectionListChars = 2048;
constexpr DWORD kNameChars = 256;
constexpr DWORD kPathChars = 1024;

// Reads a key's text into `text` (kPathChars units), cut to `chars` units
// with the terminator; empty when the key is missing.
void ReadString(const wchar_t* ini, const wchar_t* section, const wchar_t* key, DWORD chars,
                wchar_t* text) {
  ::GetPrivateProfileStringW(section, key, L"", text, chars, ini);
}

// The directory that a profile section's Path and IsRelative give; `text`
// (kPathChars units) takes the Path value on the way.
void SectionDirectory(const wchar_t* ini, const std::wstring& base, const wchar_t* section,
                      wchar_t* text, std::wstring* directory) {
  const bool relative = ::GetPrivateProfileIntW(section, L"IsRelative", 0, ini) != 0;
  ReadString(ini, section, L"Path", kPathChars, text);
  ProfileDirectory(base, text, relative, directory);
}

}  // namespace

HRESULT GetFolderPath(int csidl, std::wstring* path) {
  LPITEMIDLIST items = nullptr;
  HRESULT hr = ::SHGetFolderLocation(nullptr, csidl, nullptr, 0, &items);
  if (FAILED(hr)) return hr;
  IShellFolder* desktop = nullptr;
  hr = ::SHGetDesktopFolder(&desktop);
  if (SUCCEEDED(hr)) {
    STRRET name;
    hr = desktop->GetDisplayNameOf(items, SHGDN_FORPARSING, &name);
    wchar_t* text = nullptr;
    if (SUCCEEDED(hr)) hr = ::StrRetToStrW(&name, items, &text);
    if (SUCCEEDED(hr)) path->assign(text);
    ::CoTaskMemFree(text);
    desktop->Release();
  }
  ::CoTaskMemFree(items);
  return hr;
}

bool FileExists(const wchar_t* path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  return ::GetFileAttributesExW(path, GetFileExInfoStandard, &data) != 0;
}

HRESULT GetFirefoxDefaultProfile(std::wstring* name, std::wstring* directory) {
  name->clear();
  directory->clear();
  std::wstring base;
  const HRESULT hr = GetFolderPath(CSIDL_APPDATA, &base);
  if (FAILED(hr)) return hr;
  base.append(L"\\Mozilla\\Firefox\\");
  std::wstring ini_path;
  ini_path.assign(base.data(), base.size());
  ini_path.append(L"profiles.ini");
  const wchar_t* ini = ini_path.c_str();
  if (!FileExists(ini)) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);

  wchar_t sections[kSectionListChars] = {};
  ::GetPrivateProfileSectionNamesW(sections, kSectionListChars, ini);

  // Since Firefox 67 the profile in use is named by an [Install...] section,
  // while Default=1 often stays on a legacy profile that nothing uses.
  wchar_t text[kPathChars];
  size_t at = 0;
  while (const wchar_t* section = NextSectionName(sections, kSectionListChars, &at)) {
    if (!IsInstallSection(section)) continue;
    ReadString(ini, section, L"Default", kPathChars, text);
    if (text[0] == L'\0') continue;
    ProfileDirectory(base, text, !IsAbsoluteProfilePath(text), directory);
    std::wstring profile_directory;
    size_t other = 0;
    while (const wchar_t* profile = NextSectionName(sections, kSectionListChars, &other)) {
      if (IsInstallSection(profile)) continue;
      SectionDirectory(ini, base, profile, text, &profile_directory);
      if (::lstrcmpiW(profile_directory.c_str(), directory->c_str()) == 0) {
        ReadString(ini, profile, L"Name", kNameChars, text);
        name->assign(text);
        break;
      }
    }
    return S_OK;
  }

  const wchar_t* chosen = L"Profile0";
  at = 0;
  while (const wchar_t* section = NextSectionName(sections, kSectionListChars, &at)) {
    if (::GetPrivateProfileIntW(section, L"Default", 0, ini) != 0) {
      chosen = section;
      break;
    }
  }
  ReadString(ini, chosen, L"Name", kNameChars, text);
  name->assign(text);
  SectionDirectory(ini, base, chosen, text, directory);
  return S_OK;
}

}  // namespace quelm
