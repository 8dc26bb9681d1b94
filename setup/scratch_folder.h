// The run's scratch folder: made with an access list of its own, so that no
// other user can put a file or a link into it, and removed without ever
// following a link out of it.
#ifndef ZORVAN_SETUP_SCRATCH_FOLDER_H_
#define ZORVAN_SETUP_SCRATCH_FOLDER_H_

#include <windows.h>

// The security of the scratch folder: a DACL that takes nothing from the
// parent folder (protected) and grants full control to the user the process
// runs as, to SYSTEM and to the Administrators group, each entry inherited by
// every folder and file below. Everybody else gets nothing. Under a shared
// temporary folder (C:\Windows\Temp for a run as SYSTEM, C:\Temp for an
// elevated one) the inherited rights would let other users add files and
// folders below the scratch folder: a DLL beside the inner setup, which then
// runs elevated, or a link for the clean-up to follow.
struct PrivateFolderSecurity {
  SECURITY_ATTRIBUTES attributes;
  SECURITY_DESCRIPTOR descriptor;
  // Three entries of at most SECURITY_MAX_SID_SIZE (68) bytes of SID each.
  alignas(DWORD) BYTE acl[256];
};

// Whether path names a folder from a drive's root ("C:\...") or a share or
// device ("\\server\share", "\\?\C:\..."). Anything else depends on the
// current directory or drive.
bool IsAbsolutePath(const wchar_t* path);

// Builds the security for `user`; false (last error set) when a step fails.
// `security` must not move afterwards: its parts point into each other.
bool BuildPrivateFolderSecurity(PSID user, PrivateFolderSecurity* security);

// Creates the folder at the absolute path `path` with the security above for
// the process's user, its missing parents first with the security they would
// inherit anyway. Returns 0 when it was created, else the Win32 error with the
// last error set: ERROR_BAD_PATHNAME for a path that is not absolute (a
// relative one would land below the current directory, for a service the
// system folder), ERROR_ALREADY_EXISTS when it existed already.
DWORD CreatePrivateFolder(const wchar_t* path);

// Deletes the folder and everything in it, without confirmation, error UI or
// recycle bin. Refuses an empty path, one of 260 or more characters, and one
// that ends with a backslash.
// - First every link below the folder (a reparse point: a junction, a
//   symbolic link) is removed as a link, so that nothing after it can follow
//   one out of the folder; then the shell deletes the rest. Where a link
//   cannot be removed, the shell is not asked, since it would follow it.
// - When the shell cannot delete everything (a file held open by another
//   program), or is not asked, the rest is removed one entry at a time, read-
//   only entries included; whatever cannot be removed stays.
// Whether an entry is a link is read from the listing and from the entry
// itself, opened without following it; a folder that is walked is held open
// without delete sharing meanwhile, so that it cannot be swapped for a link.
// Returns whether the folder is gone.
bool DeleteScratchFolder(const wchar_t* folder);

#endif  // ZORVAN_SETUP_SCRATCH_FOLDER_H_
