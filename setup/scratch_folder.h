// The run's scratch folder: made with an access list of its own, so that no
// other user can put a file or a link into it, and removed without ever
// following a link out of it.
#ifndef ZORVAN_SETUP_SCRATCH_FOLDER_H_
#define ZORVAN_SETUP_SCRATCH_FOLDER_H_

#include <windows.h>

// The user the process runs as, and whether it runs elevated: with the full
// token of an administrator whose other programs run with a filtered token of
// the same user (Vista and 7 with UAC), the Administrators group enabled. XP
// has no such split and says no. The group is read from the thread's token
// where the thread impersonates, else from the process's.
struct ProcessUser {
  union {
    TOKEN_USER user;
    BYTE bytes[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
  } token_user;
  bool elevated;
  PSID Sid() { return token_user.user.User.Sid; }
};

// Reads the process's user; false (last error set) when the token cannot be
// read.
bool ReadProcessUser(ProcessUser* user);

// The security of the scratch folder: a DACL that takes nothing from the
// parent folder (protected), each entry inherited by every folder and file
// below, granting full control to SYSTEM, to the Administrators group and,
// unless the process runs elevated, to the process's user. Everybody else
// gets nothing. Under a shared temporary folder (C:\Windows\Temp for a run as
// SYSTEM) the inherited rights would let other users add files and folders
// below the scratch folder: a DLL beside the inner setup, which then runs
// elevated, or a link for the clean-up to follow.
// An elevated run leaves the user out and makes the Administrators group the
// owner: its temporary folder is the user's own, and an entry (or the
// owner's implicit right to rewrite the list) for the user would let every
// non-elevated program of that user replace the inner setup before the
// elevated run starts it. The elevated programs of the run reach the folder
// through the Administrators entry, which a filtered token holds for denial
// only.
struct PrivateFolderSecurity {
  SECURITY_ATTRIBUTES attributes;
  SECURITY_DESCRIPTOR descriptor;
  // Three entries of at most SECURITY_MAX_SID_SIZE (68) bytes of SID each.
  alignas(DWORD) BYTE acl[256];
};

// Whether the system makes path full without the current directory or drive,
// as it does for a drive's root ("C:\...", "c:/..."), a share
// ("\\server\share", "//server/share") and a device ("\\?\C:\..."): '/' and
// '\' are both separators, and any character before the colon is a drive.
// Anything else ("C:foo", "\foo", "/foo", "foo", "C:", "") depends on the
// current directory or drive.
bool IsAbsolutePath(const wchar_t* path);

// Builds the security for `user`, elevated or not; false (last error set)
// when a step fails, such as for a SID that is not valid. `security` must not
// move afterwards: its parts point into each other.
bool BuildPrivateFolderSecurity(PSID user, bool elevated, PrivateFolderSecurity* security);

// Creates the folder at the absolute path `path` with the security above for
// `user`, its missing parents first with the security they would inherit
// anyway. Returns 0 when it was created, else the Win32 error with the last
// error set: ERROR_BAD_PATHNAME for a path that is not absolute (a relative
// one would land below the current directory, for a service the system
// folder), ERROR_ALREADY_EXISTS when it existed already. Without its security
// nothing is made.
DWORD CreatePrivateFolder(const wchar_t* path, PSID user, bool elevated);

// Deletes the folder and everything in it, without confirmation, error UI or
// recycle bin, never following a link out of it (CleanScratchFolder in
// setup/scratch_walk.h). Refuses an empty path, one of 260 or more
// characters, and one that ends with a backslash. Returns whether the folder
// is gone.
bool DeleteScratchFolder(const wchar_t* folder);

// The walk's own open of a folder: it sees the folder itself, not what a link
// points to, and holds it so that it cannot be renamed, removed or replaced
// until the handle is closed. INVALID_HANDLE_VALUE when it cannot.
HANDLE OpenWalkedEntry(const wchar_t* path, bool folder);

#endif  // ZORVAN_SETUP_SCRATCH_FOLDER_H_
