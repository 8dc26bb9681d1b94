#include "base/lock.h"

#include <stdint.h>

#include "base/system_library.h"
#include "base/user_context.h"
#include "base/well_known_sid.h"
#include "base/zero_initialized.h"

namespace {

// Process-wide state of this file, guarded by StateHold. It is built on
// first use and never freed: named objects are created until the process ends.
struct OpenSecurity {
  SECURITY_ATTRIBUTES attributes;
  SECURITY_DESCRIPTOR descriptor;
  alignas(DWORD) uint8_t acl[512];
  bool built;
};

ZORVAN_ZERO_INITIALIZED OpenSecurity g_open_security;
ZORVAN_ZERO_INITIALIZED CreateMutexExWFn g_create_mutex_ex;

// Guards the state above. A word that is zero when free needs no
// constructor, so it works from the first static GLock of any file on.
ZORVAN_ZERO_INITIALIZED volatile LONG g_state_taken;

class StateHold {
 public:
  StateHold() {
    while (::InterlockedExchange(&g_state_taken, 1) != 0) ::Sleep(0);
  }
  ~StateHold() { ::InterlockedExchange(&g_state_taken, 0); }
  StateHold(const StateHold&) = delete;
  StateHold& operator=(const StateHold&) = delete;
};

// The rights of every user: wait on the mutex and release it. A null DACL
// would also let any process take ownership of the mutex or change its rights.
constexpr DWORD kEveryoneMutexRights = SYNCHRONIZE | MUTEX_MODIFY_STATE;

bool BuildOpenSecurity(OpenSecurity* s) {
  ACL* acl = reinterpret_cast<ACL*>(s->acl);
  if (!::InitializeAcl(acl, sizeof(s->acl), ACL_REVISION) ||
      !::AddAccessAllowedAce(acl, ACL_REVISION, kEveryoneMutexRights, AsSid(kSidEveryone)) ||
      !::AddAccessAllowedAce(acl, ACL_REVISION, MUTEX_ALL_ACCESS, AsSid(kSidLocalSystem)) ||
      !::AddAccessAllowedAce(acl, ACL_REVISION, MUTEX_ALL_ACCESS, AsSid(kSidAdministrators))) {
    return false;
  }
  if (!::InitializeSecurityDescriptor(&s->descriptor, SECURITY_DESCRIPTOR_REVISION) ||
      !::SetSecurityDescriptorDacl(&s->descriptor, TRUE, acl, FALSE)) {
    return false;
  }
  s->attributes = SECURITY_ATTRIBUTES{};
  s->attributes.nLength = sizeof(SECURITY_ATTRIBUTES);
  s->attributes.lpSecurityDescriptor = &s->descriptor;
  s->attributes.bInheritHandle = FALSE;
  return true;
}

}  // namespace

SECURITY_ATTRIBUTES* GetOpenSecurityAttributes() {
  StateHold hold;
  if (!g_open_security.built) g_open_security.built = BuildOpenSecurity(&g_open_security);
  return g_open_security.built ? &g_open_security.attributes : nullptr;
}

CreateMutexExWFn LoadCreateMutexEx() {
  StateHold hold;
  if (g_create_mutex_ex != nullptr) return g_create_mutex_ex;
  if (!IsVistaOrWindows7()) return nullptr;
  g_create_mutex_ex = GetKernel32EntryAs<CreateMutexExWFn>("CreateMutexExW");
  return g_create_mutex_ex;
}

GLock::GLock(const wchar_t* name) {
  SECURITY_ATTRIBUTES* attributes = GetOpenSecurityAttributes();
  const CreateMutexExWFn create_mutex_ex = LoadCreateMutexEx();
  // Both open the existing mutex when one of that name exists. CreateMutexExW
  // asks only for the rights that every user has; CreateMutexW asks for full
  // access, which an ordinary user is refused on a mutex that another user
  // created, and that user then goes on without the lock.
  if (create_mutex_ex != nullptr) {
    mutex_.Reset(create_mutex_ex(attributes, name, 0, kEveryoneMutexRights));
  } else {
    mutex_.Reset(::CreateMutexW(attributes, FALSE, name));
  }
}

bool GLock::Lock(DWORD timeout_ms) {
  if (!mutex_) return false;
  const DWORD result = ::WaitForSingleObject(mutex_.Get(), timeout_ms);
  return result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
}

bool GLock::Unlock() { return mutex_ && ::ReleaseMutex(mutex_.Get()); }

bool IsSignaled(HANDLE handle) {
  return ::WaitForSingleObject(handle, 0) == WAIT_OBJECT_0;
}
