// Finding the user's default Firefox profile from Firefox's profiles.ini in
// the application-data folder, and the shell-folder and file probes it uses.
#ifndef ZORVAN_NET_FIREFOX_PROFILE_H_
#define ZORVAN_NET_FIREFOX_PROFILE_H_

#include <windows.h>

#include <string>

namespace quelm {

// The file-system path of a shell folder (a CSIDL number) for the user the
// shell decides on. The first failing shell call's HRESULT otherwise.
HRESULT GetFolderPath(int csidl, std::wstring* path);

// Whether the attributes of `path` can be read.
bool FileExists(const wchar_t* path);

// The name and directory of the default Firefox profile. When profiles.ini
// has an [Install...] section with a non-empty Default (Firefox 67 and
// later), the first such names the directory, relative to Firefox's folder
// unless absolute, and the name is that of the profile section whose Path
// gives the same directory (empty when none does). Otherwise the first
// section with a non-zero Default, else Profile0, gives Name and Path, the
// latter relative to Firefox's folder when its IsRelative is not 0. Missing
// keys give empty texts and success; 0x80070002 when profiles.ini is missing.
HRESULT GetFirefoxDefaultProfile(std::wstring* name, std::wstring* directory);

}  // namespace quelm

#endif  // ZORVAN_NET_FIREFOX_PROFILE_H_
