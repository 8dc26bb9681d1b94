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

std::wstring ReadString(const wchar_t* ini, const wchar_t* section, const wchar_t* key,
                        DWORD chars) {
  wchar_t text[kPathChars];
  ::GetPrivateProfileStringW(section, key, L"", text, chars, ini);
  return text;
}

// The directory that a profile section's Path and IsRelative give.
std::wstring SectionDirectory(const wchar_t* ini, const std::wstring& base,
                              const wchar_t* section) {
  const bool relative = ::GetPrivateProfileIntW(section, L"IsRelative", 0, ini) != 0;
  return ProfileDirectory(base, ReadString(ini, section, L"Path", kPathChars), relative);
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
  base += L"\\Mozilla\\Firefox\\";
  const std::wstring ini_path = base + L"profiles.ini";
  const wchar_t* ini = ini_path.c_str();
  if (!FileExists(ini)) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);

  wchar_t sections[kSectionListChars] = {};
  ::GetPrivateProfileSectionNamesW(sections, kSectionListChars, ini);

  // Since Firefox 67 the profile in use is named by an [Install...] section,
  // while Default=1 often stays on a legacy profile that nothing uses.
  size_t at = 0;
  while (const wchar_t* section = NextSectionName(sections, kSectionListChars, &at)) {
    if (!IsInstallSection(section)) continue;
    const std::wstring path = ReadString(ini, section, L"Default", kPathChars);
    if (path.empty()) continue;
    *directory = ProfileDirectory(base, path, !IsAbsoluteProfilePath(path));
    size_t other = 0;
    while (const wchar_t* profile = NextSectionName(sections, kSectionListChars, &other)) {
      if (IsInstallSection(profile)) continue;
      if (::lstrcmpiW(SectionDirectory(ini, base, profile).c_str(), directory->c_str()) == 0) {
        *name = ReadString(ini, profile, L"Name", kNameChars);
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
  *name = ReadString(ini, chosen, L"Name", kNameChars);
  *directory = SectionDirectory(ini, base, chosen);
  return S_OK;
}

}  // namespace quelm
