#include "net/profile_paths.h"

namespace quelm {

const wchar_t* NextSectionName(const wchar_t* list, size_t size, size_t* offset) {
  const size_t start = *offset;
  if (start >= size || list[start] == 0) return nullptr;
  for (size_t i = start; i < size; ++i) {
    if (list[i] == 0) {
      *offset = i + 1;
      return list + start;
    }
  }
  return nullptr;
}

bool IsInstallSection(const wchar_t* name) {
  static const char kInstall[] = "install";
  for (size_t i = 0; kInstall[i]; ++i) {
    wchar_t c = name[i];
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c | 0x20);
    if (c != static_cast<wchar_t>(kInstall[i])) return false;
  }
  return true;
}

bool IsAbsoluteProfilePath(const std::wstring& path) {
  if (path.empty()) return false;
  return path[0] == L'\\' || path[0] == L'/' || (path.size() > 1 && path[1] == L':');
}

std::wstring ProfileDirectory(const std::wstring& base, const std::wstring& path, bool relative) {
  std::wstring directory = relative && !path.empty() ? base + path : path;
  for (size_t i = directory.size() - path.size(); i < directory.size(); ++i) {
    if (directory[i] == L'/') directory[i] = L'\\';
  }
  return directory;
}

}  // namespace quelm
