// The text handling of the Firefox profile lookup that works on what
// profiles.ini holds: walking the list of section names and making a profile
// directory from a Path value. Free of <windows.h> so the build machine can
// fuzz it.
#ifndef ZORVAN_NET_PROFILE_PATHS_H_
#define ZORVAN_NET_PROFILE_PATHS_H_

#include <cstddef>
#include <string>

namespace quelm {

// Walks a list of section names as GetPrivateProfileSectionNames fills it:
// each name ended by a NUL, the list by an empty name. Returns the name at
// *offset and moves *offset past its NUL; null at the end of the list, and
// for a name that is not ended inside list[0, size).
const wchar_t* NextSectionName(const wchar_t* list, size_t size, size_t* offset);

// Whether a section name begins with "Install" in any case: the sections in
// which Firefox 67 and later name the profile each installation uses.
bool IsInstallSection(const wchar_t* name);

// Whether a Path value names a directory by itself: it begins with a slash or
// backslash (a root or a UNC path), or a drive letter and a colon.
bool IsAbsoluteProfilePath(const wchar_t* path);

// The profile directory for a Path value into *directory: its slashes made
// backslashes, and `base` (ending with a backslash) in front when `relative`
// and the path is not empty.
void ProfileDirectory(const std::wstring& base, const wchar_t* path, bool relative,
                      std::wstring* directory);

}  // namespace quelm

#endif  // ZORVAN_NET_PROFILE_PATHS_H_
