#include "setup/scratch_folder.h"

#include <shellapi.h>
#include <shlobj.h>
#include <wchar.h>

#include "base/scoped_handle.h"
#include "base/well_known_sid.h"

namespace {

// The security of the scratch folder for the user the process runs as.
bool BuildProcessUserFolderSecurity(PrivateFolderSecurity* security) {
  ScopedHandle token;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.Receive())) return false;
  union {
    TOKEN_USER user;
    BYTE bytes[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
  } info;
  DWORD size = 0;
  if (!::GetTokenInformation(token.Get(), TokenUser, &info, sizeof(info), &size)) return false;
  return BuildPrivateFolderSecurity(info.user.User.Sid, security);
}

bool IsDotEntry(const wchar_t* name) {
  return name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'));
}

// The attributes of the entry at path: those of the listing together with
// those of the entry itself, opened without following a link (the listing may
// be older than the entry; the entry itself may not say it is a link where
// the file system cannot open a link as such). A folder stays open in `entry`,
// without delete sharing, so that it cannot be renamed or replaced by a link
// while it is walked; the caller closes `entry` before removing anything.
DWORD EntryAttributes(const wchar_t* path, DWORD listed, ScopedFileHandle* entry) {
  entry->Reset(::CreateFileW(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING,
                             FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION info;
  if (!*entry || !::GetFileInformationByHandle(entry->Get(), &info)) return listed;
  return listed | info.dwFileAttributes;
}

// A read-only file or folder cannot be deleted; the shell's delete clears
// the attribute first, and so does the walk.
void ClearReadOnly(const wchar_t* path, DWORD attributes) {
  if (attributes & FILE_ATTRIBUTE_READONLY) ::SetFileAttributesW(path, FILE_ATTRIBUTE_NORMAL);
}

// Walks the folder named by path (length units, room for MAX_PATH) and
// removes every link below it as the link alone, never following one; with
// `everything`, also every file and folder below it that can be removed (the
// folder itself is the caller's). path is given back as it came. Returns
// false when a link stayed, or a folder below could not be opened to look
// inside.
bool RemoveBelow(wchar_t* path, size_t length, bool everything) {
  bool links_gone = true;
  if (length + 2 < MAX_PATH) {
    wcscpy(path + length, L"\\*");
    WIN32_FIND_DATAW found;
    const HANDLE search = ::FindFirstFileW(path, &found);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        const wchar_t* name = found.cFileName;
        const size_t name_length = wcslen(name);
        if (IsDotEntry(name) || length + 1 + name_length >= MAX_PATH) continue;
        path[length] = L'\\';
        wcscpy(path + length + 1, name);
        ScopedFileHandle entry;
        const DWORD attributes = EntryAttributes(path, found.dwFileAttributes, &entry);
        const bool folder = attributes & FILE_ATTRIBUTE_DIRECTORY;
        if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
          entry.Reset();
          const BOOL removed = folder ? ::RemoveDirectoryW(path) : ::DeleteFileW(path);
          links_gone = links_gone && removed;
        } else if (folder) {
          if (entry) {
            links_gone = RemoveBelow(path, length + 1 + name_length, everything) && links_gone;
          } else {
            links_gone = false;
          }
          entry.Reset();
          if (everything) {
            ClearReadOnly(path, attributes);
            ::RemoveDirectoryW(path);
          }
        } else if (everything) {
          entry.Reset();
          ClearReadOnly(path, attributes);
          ::DeleteFileW(path);
        }
      } while (::FindNextFileW(search, &found));
      ::FindClose(search);
    }
  }
  path[length] = L'\0';
  return links_gone;
}

}  // namespace

bool IsAbsolutePath(const wchar_t* path) {
  const wchar_t letter = static_cast<wchar_t>(path[0] | 0x20);
  const bool drive = letter >= L'a' && letter <= L'z' && path[1] == L':' && path[2] == L'\\';
  return drive || (path[0] == L'\\' && path[1] == L'\\');
}

bool BuildPrivateFolderSecurity(PSID user, PrivateFolderSecurity* security) {
  ACL* acl = reinterpret_cast<ACL*>(security->acl);
  constexpr DWORD kInherited = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
  if (!::InitializeAcl(acl, sizeof(security->acl), ACL_REVISION) ||
      !::AddAccessAllowedAceEx(acl, ACL_REVISION, kInherited, FILE_ALL_ACCESS, user) ||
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
      !::SetSecurityDescriptorControl(&security->descriptor, SE_DACL_PROTECTED,
                                      SE_DACL_PROTECTED)) {
    return false;
  }
  security->attributes.nLength = sizeof(security->attributes);
  security->attributes.lpSecurityDescriptor = &security->descriptor;
  security->attributes.bInheritHandle = FALSE;
  return true;
}

DWORD CreatePrivateFolder(const wchar_t* path) {
  if (!IsAbsolutePath(path)) {
    ::SetLastError(ERROR_BAD_PATHNAME);
    return ERROR_BAD_PATHNAME;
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
  PrivateFolderSecurity security;
  if (!BuildProcessUserFolderSecurity(&security)) {
    const DWORD error = ::GetLastError();
    return error != ERROR_SUCCESS ? error : static_cast<DWORD>(E_FAIL);
  }
  return static_cast<DWORD>(::SHCreateDirectoryExW(nullptr, path, &security.attributes));
}

bool DeleteScratchFolder(const wchar_t* folder) {
  if (!folder || !*folder) return false;
  const size_t length = wcslen(folder);
  if (length >= MAX_PATH || folder[length - 1] == L'\\') return false;

  // The links first, so that neither the shell nor the walk below can reach
  // anything outside the folder through one.
  wchar_t walk[MAX_PATH];
  wcscpy(walk, folder);
  if (RemoveBelow(walk, length, false)) {
    // The shell takes a list of paths ending with an empty one.
    wchar_t from[MAX_PATH + 1] = {};
    wcscpy(from, folder);

    // No FOF_ALLOWUNDO: the payload, the updater included, must not end up
    // in the user's recycle bin.
    SHFILEOPSTRUCTW op = {};
    op.wFunc = FO_DELETE;
    op.pFrom = from;
    op.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI;
    if (::SHFileOperationW(&op) == 0 && !op.fAnyOperationsAborted) return true;
  }
  // The shell stops at the first entry it cannot delete, such as a file that
  // another program (a virus scanner) holds open without delete sharing, and
  // leaves every entry after it. Remove the rest one by one, so that only
  // what is held stays behind.
  RemoveBelow(walk, length, true);
  ::RemoveDirectoryW(walk);
  return ::GetFileAttributesW(folder) == INVALID_FILE_ATTRIBUTES;
}
