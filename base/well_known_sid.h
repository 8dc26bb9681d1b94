// The well-known SIDs that the stub names in access lists and compares
// tokens with, as constants laid out as the system's SID record, so that
// nothing has to be allocated or freed for them.
#ifndef ZORVAN_BASE_WELL_KNOWN_SID_H_
#define ZORVAN_BASE_WELL_KNOWN_SID_H_

#include <windows.h>

// A SID of one or two sub-authorities.
struct WellKnownSid {
  BYTE revision;
  BYTE sub_authority_count;
  SID_IDENTIFIER_AUTHORITY authority;
  DWORD sub_authorities[2];
};

// Everyone (S-1-1-0), LocalSystem (S-1-5-18), Administrators (S-1-5-32-544).
inline constexpr WellKnownSid kSidEveryone = {SID_REVISION, 1, SECURITY_WORLD_SID_AUTHORITY,
                                              {SECURITY_WORLD_RID, 0}};
inline constexpr WellKnownSid kSidLocalSystem = {SID_REVISION, 1, SECURITY_NT_AUTHORITY,
                                                 {SECURITY_LOCAL_SYSTEM_RID, 0}};
inline constexpr WellKnownSid kSidAdministrators = {
    SID_REVISION, 2, SECURITY_NT_AUTHORITY, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS}};

// The record as the security functions take it (they do not write to it).
inline PSID AsSid(const WellKnownSid& sid) { return const_cast<WellKnownSid*>(&sid); }

#endif  // ZORVAN_BASE_WELL_KNOWN_SID_H_
