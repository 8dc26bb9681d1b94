#include "setup/scratch_folder.h"

#include <shellapi.h>
#include <shlobj.h>
#include <wchar.h>
#include <winternl.h>

#include "base/scoped_handle.h"
#include "base/system_library.h"
#include "base/well_known_sid.h"
#include "setup/scratch_walk.h"

namespace {

bool IsDotEntry(const wchar_t* name) {
  return name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'));
}

// NtSetInformationFile, which every Windows has: the only way before Vista to
// change the attributes of an open entry, rather than of whatever a path
// leads to.
using SetInformationFile = LONG(WINAPI*)(HANDLE, IO_STATUS_BLOCK*, void*, ULONG, int);
constexpr int kFileBasicInformation = 4;

// The system's own file system, for the clean-up's walk.
struct SystemFileSystem {
  using Handle = ScopedFileHandle;

  static DWORD ListedAttributes(const wchar_t* path) {
    WIN32_FIND_DATAW found;
    const HANDLE search = ::FindFirstFileW(path, &found);
    if (search == INVALID_HANDLE_VALUE) return INVALID_FILE_ATTRIBUTES;
    ::FindClose(search);
    return found.dwFileAttributes;
  }

  template <class Each>
  static bool List(const wchar_t* path, Each&& each) {
    wchar_t pattern[MAX_PATH];
    const size_t length = wcslen(path);
    if (length + 2 >= MAX_PATH) return false;
    wcscpy(pattern, path);
    wcscpy(pattern + length, L"\\*");
    WIN32_FIND_DATAW found;
    const HANDLE search = ::FindFirstFileW(pattern, &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    do {
      if (!IsDotEntry(found.cFileName)) each(found.cFileName, found.dwFileAttributes);
    } while (::FindNextFileW(search, &found));
    const bool ended = ::GetLastError() == ERROR_NO_MORE_FILES;
    ::FindClose(search);
    return ended;
  }

  static Handle Open(const wchar_t* path, bool folder) {
    return Handle(OpenWalkedEntry(path, folder));
  }

  static bool Look(const Handle& entry, EntryLook* look) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(entry.Get(), &info)) return false;
    look->attributes = info.dwFileAttributes;
    look->links = info.nNumberOfLinks;
    return true;
  }

  // Through the handle: on a link, the link itself.
  static bool ClearReadOnly(const Handle& entry) {
    const auto set = GetProcAddressAs<SetInformationFile>(::GetModuleHandleW(L"ntdll.dll"),
                                                          "NtSetInformationFile");
    if (set == nullptr) return false;
    FILE_BASIC_INFORMATION basic = {};  // times of 0 stay as they are
    basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    IO_STATUS_BLOCK status;
    return set(entry.Get(), &status, &basic, sizeof(basic), kFileBasicInformation) >= 0;
  }

  // Both act on a link itself, never on what it points to.
  static bool Remove(const wchar_t* path, bool folder) {
    return folder ? ::RemoveDirectoryW(path) : ::DeleteFileW(path);
  }

  static bool ShellDelete(const wchar_t* path) {
    // The shell takes a list of paths ending with an empty one.
    wchar_t from[MAX_PATH + 1] = {};
    wcscpy(from, path);
    // No FOF_ALLOWUNDO: the payload, the updater included, must not end up
    // in the user's recycle bin.
    SHFILEOPSTRUCTW op = {};
    op.wFunc = FO_DELETE;
    op.pFrom = from;
    op.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI;
    return ::SHFileOperationW(&op) == 0 && !op.fAnyOperationsAborted;
  }
};

}  // namespace

bool ReadProcessUser(ProcessUser* user) {
  ScopedHandle token;
  DWORD size = 0;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.Receive()) ||
      !::GetTokenInformation(token.Get(), TokenUser, &user->token_user, sizeof(user->token_user),
                             &size)) {
    return false;
  }
  // Elevated counts only with the Administrators group enabled, whose entry
  // then serves the run: UAC splits the token of a backup operator too, and
  // such a run, left out, could not reach its own folder.
  TOKEN_ELEVATION_TYPE type = TokenElevationTypeDefault;
  BOOL administrator = FALSE;
  user->elevated = ::GetTokenInformation(token.Get(), TokenElevationType, &type, sizeof(type),
                                         &size) &&
                   type == TokenElevationTypeFull &&
                   ::CheckTokenMembership(nullptr, AsSid(kSidAdministrators), &administrator) &&
                   administrator;
  return true;
}

bool IsAbsolutePath(const wchar_t* path) {
  const auto separator = [](wchar_t c) { return c == L'\\' || c == L'/'; };
  if (!separator(path[0])) {
    if (path[0] == L'\0' || path[1] != L':') return false;
    ++path;  // a drive: its root's separator follows the colon
  }
  return separator(path[1]);
}

bool BuildPrivateFolderSecurity(PSID user, bool elevated, PrivateFolderSecurity* security) {
  ACL* acl = reinterpret_cast<ACL*>(security->acl);
  constexpr DWORD kInherited = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
  if (!::InitializeAcl(acl, sizeof(security->acl), ACL_REVISION) ||
      (!elevated && !::AddAccessAllowedAceEx(acl, ACL_REVISION, kInherited, FILE_ALL_ACCESS, user)) ||
      !::AddAccessAllowedAceEx(acl, ACL_REVISION, kInherited, FILE_ALL_ACCESS,
                               AsSid(kSidLocalSystem)) ||
      !::AddAccessAllowedAceEx(acl, ACL_REVISION, kInherited, FILE_ALL_ACCESS,
                               AsSid(kSidAdministrators))) {
    return false;
  }
  // Protected: without it the system would add the parent's inheritable
  // entries to this list when the folder is created.
  if (!::InitializeSecurityDescriptor(&security->descriptor, SECURITY_DESCRIPTOR_REVISION) ||
      !::SetSecurityDescriptorDacl(&security->descriptor, TRUE, acl, FALSE) ||
      !::SetSecurityDescriptorOwner(&security->descriptor,
                                    elevated ? AsSid(kSidAdministrators) : user, FALSE) ||
      !::SetSecurityDescriptorControl(&security->descriptor, SE_DACL_PROTECTED,
                                      SE_DACL_PROTECTED)) {
    return false;
  }
  security->attributes.nLength = sizeof(security->attributes);
  security->attributes.lpSecurityDescriptor = &security->descriptor;
  security->attributes.bInheritHandle = FALSE;
  return true;
}

DWORD CreatePrivateFolder(const wchar_t* path, PSID user, bool elevated) {
  if (!IsAbsolutePath(path)) {
    ::SetLastError(ERROR_BAD_PATHNAME);
    return ERROR_BAD_PATHNAME;
  }
  // Without its own security the folder is not made at all, nor its parents.
  PrivateFolderSecurity security;
  if (!BuildPrivateFolderSecurity(user, elevated, &security)) {
    const DWORD error = ::GetLastError();
    return error != ERROR_SUCCESS ? error : static_cast<DWORD>(E_FAIL);
  }
  // Missing parents (a temporary folder that nobody made yet) are made as
  // the shell makes folders, with what they inherit where they are.
  wchar_t parent[MAX_PATH];
  if (wcslen(path) >= MAX_PATH) {
    ::SetLastError(ERROR_BAD_PATHNAME);
    return ERROR_BAD_PATHNAME;
  }
  wcscpy(parent, path);
  wchar_t* last = nullptr;
  for (wchar_t* c = parent; *c != L'\0'; ++c) {
    if (*c == L'\\') last = c;
  }
  if (last != nullptr && last > parent + 2) {
    *last = L'\0';
    if (::GetFileAttributesW(parent) == INVALID_FILE_ATTRIBUTES) {
      ::SHCreateDirectoryExW(nullptr, parent, nullptr);  // the folder's creation tells
    }
  }
  return static_cast<DWORD>(::SHCreateDirectoryExW(nullptr, path, &security.attributes));
}

bool DeleteScratchFolder(const wchar_t* folder) {
  if (!folder || !*folder) return false;
  const size_t length = wcslen(folder);
  if (length >= MAX_PATH || folder[length - 1] == L'\\') return false;
  SystemFileSystem fs;
  return CleanScratchFolder(fs, folder, length);
}

HANDLE OpenWalkedEntry(const wchar_t* path, bool folder) {
  // An open for attributes alone takes no part in the sharing check, so it
  // holds nothing: a folder is opened for listing too, and without delete
  // sharing it can then be neither renamed nor removed.
  return ::CreateFileW(path,
                       FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES |
                           (folder ? FILE_LIST_DIRECTORY : 0),
                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}
