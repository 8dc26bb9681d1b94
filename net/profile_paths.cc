/*
 * Walks section names, recognises install sections and turns Path values into directories, using
 * plain character handling with no system calls.
 */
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
    // A name shorter than the prefix mismatches at its NUL, so nothing past its end is read.
    wchar_t c = name[i];
    // Setting bit 0x20 lowers an ASCII capital: 'I' (0x49) becomes 'i' (0x69).
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c | 0x20);
    if (c != static_cast<wchar_t>(kInstall[i])) return false;
  }
  return true;
}

bool IsAbsoluteProfilePath(const wchar_t* path) {
  return path[0] == L'\\' || path[0] == L'/' || (path[0] != L'\0' && path[1] == L':');
}

void ProfileDirectory(const std::wstring& base, const wchar_t* path, bool relative,
                      std::wstring* directory) {
  if (relative && path[0] != L'\0') {
    directory->assign(base.data(), base.size());
  } else {
    directory->clear();
  }
  // Only the appended path is converted; slashes in base stay as given.
  const size_t start = directory->size();
  directory->append(path);
  for (size_t i = start; i < directory->size(); ++i) {
    if ((*directory)[i] == L'/') (*directory)[i] = L'\\';
  }
}

}  // namespace quelm
