// What the tests of the scratch folder share: a folder of a test's own under
// the temporary folder, and a SID of a user that is not the test's.
#ifndef ZORVAN_TESTING_SCRATCH_TEST_FOLDER_H_
#define ZORVAN_TESTING_SCRATCH_TEST_FOLDER_H_

#include <windows.h>

#include <string>

#include "setup/scratch_folder.h"

// The path of a folder of the test's own under the temporary folder (not
// made), with whatever a failed run of the test left there removed first:
// Wine gives process ids again, so the name may be a leftover's.
inline std::wstring FreshTestFolder(const wchar_t* name) {
  wchar_t temp[MAX_PATH] = {};
  ::GetTempPathW(MAX_PATH, temp);
  const std::wstring folder = temp + std::wstring(name) + std::to_wstring(::GetCurrentProcessId());
  DeleteScratchFolder(folder.c_str());
  return folder;
}

// A user of a domain, S-1-5-21-1-2-3-1001, as a token would name it. With a
// sub-authority count beyond what it holds, a SID that no list can take.
struct DomainUserSid {
  BYTE revision = SID_REVISION;
  BYTE sub_authority_count = 5;
  SID_IDENTIFIER_AUTHORITY authority = SECURITY_NT_AUTHORITY;
  DWORD sub_authorities[5] = {SECURITY_NT_NON_UNIQUE, 1, 2, 3, 1001};
};

#endif  // ZORVAN_TESTING_SCRATCH_TEST_FOLDER_H_
