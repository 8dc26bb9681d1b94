#include "base/lock.h"

#include <aclapi.h>
#include <gtest/gtest.h>
#include <sddl.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/scoped_handle.h"
#include "testing/test_process.h"

namespace {

// SID text and access mask of each entry of a DACL, in order; "?" for an
// entry that is not an access-allowed one.
std::vector<std::pair<std::wstring, DWORD>> AllowedEntries(ACL* dacl) {
  std::vector<std::pair<std::wstring, DWORD>> entries;
  for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!::GetAce(dacl, i, &ace)) break;
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    if (allowed->Header.AceType != ACCESS_ALLOWED_ACE_TYPE) {
      entries.emplace_back(L"?", 0);
      continue;
    }
    ScopedLocalMemory<wchar_t> text;
    ::ConvertSidToStringSidW(&allowed->SidStart, text.Receive());
    entries.emplace_back(text.Get() != nullptr ? text.Get() : L"", allowed->Mask);
  }
  return entries;
}

const std::vector<std::pair<std::wstring, DWORD>> kExpectedEntries = {
    {L"S-1-1-0", SYNCHRONIZE | MUTEX_MODIFY_STATE},  // everyone: wait and release
    {L"S-1-5-18", MUTEX_ALL_ACCESS},                 // LocalSystem
    {L"S-1-5-32-544", MUTEX_ALL_ACCESS},             // Administrators
};

TEST(OpenSecurityAttributes, LetEveryoneOnlyWaitAndRelease) {
  SECURITY_ATTRIBUTES* attributes = GetOpenSecurityAttributes();
  ASSERT_NE(nullptr, attributes);
  EXPECT_EQ(attributes, GetOpenSecurityAttributes());  // built once
  EXPECT_EQ(sizeof(SECURITY_ATTRIBUTES), attributes->nLength);
  EXPECT_FALSE(attributes->bInheritHandle);
  BOOL present = FALSE;
  BOOL defaulted = TRUE;
  ACL* dacl = nullptr;
  ASSERT_TRUE(::GetSecurityDescriptorDacl(attributes->lpSecurityDescriptor, &present, &dacl,
                                          &defaulted));
  EXPECT_TRUE(present);
  EXPECT_FALSE(defaulted);
  ASSERT_NE(nullptr, dacl);  // a null DACL would grant everyone everything
  EXPECT_EQ(kExpectedEntries, AllowedEntries(dacl));
}

TEST(GLock, NamedMutexCarriesTheOpenSecurityDacl) {
  const std::wstring name = UniqueName(L"Global\\zorvan_dacl");
  GLock lock(name.c_str());
  ScopedHandle mutex(::OpenMutexW(READ_CONTROL, FALSE, name.c_str()));
  ASSERT_TRUE(mutex) << ::GetLastError();
  ACL* dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS),
            ::GetSecurityInfo(mutex.Get(), SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, &dacl, nullptr, &descriptor));
  EXPECT_EQ(kExpectedEntries, AllowedEntries(dacl));
  ::LocalFree(descriptor);
}

TEST(GLock, TwoProcessesShareOneNamedMutex) {
  const std::wstring name = UniqueName(L"Global\\zorvan_shared");
  const std::wstring helper = HelperPath();

  // This process holds it: the other's Lock(0) fails until it is released.
  {
    GLock lock(name.c_str());
    ASSERT_TRUE(lock.Lock(0));
    EXPECT_EQ(0u, RunProgram(helper, L"try-lock " + name));
    EXPECT_TRUE(lock.Unlock());
    EXPECT_EQ(1u, RunProgram(helper, L"try-lock " + name));
  }

  // The other process holds it.
  const std::wstring ready_name = UniqueName(L"zorvan_ready");
  const std::wstring go_name = UniqueName(L"zorvan_go");
  ScopedHandle ready(::CreateEventW(nullptr, TRUE, FALSE, ready_name.c_str()));
  ScopedHandle go(::CreateEventW(nullptr, TRUE, FALSE, go_name.c_str()));
  ASSERT_TRUE(ready && go);
  Program holder;
  ASSERT_TRUE(holder.Start(helper, L"hold-lock " + name + L" " + ready_name + L" " + go_name));
  HANDLE waits[] = {ready.Get(), holder.handle()};
  ASSERT_EQ(WAIT_OBJECT_0, ::WaitForMultipleObjects(2, waits, FALSE, 60 * 1000));
  GLock lock(name.c_str());
  EXPECT_FALSE(lock.Lock(0));
  ::SetEvent(go.Get());
  EXPECT_EQ(0u, holder.WaitForExit());
  EXPECT_TRUE(lock.Lock(0));
  EXPECT_TRUE(lock.Unlock());
}

TEST(GLock, AnAbandonedMutexCountsAsAcquired) {
  const std::wstring name = UniqueName(L"zorvan_abandoned");
  GLock lock(name.c_str());
  bool taken_by_thread = false;
  // The thread ends while it owns the mutex.
  std::thread owner([&] {
    GLock same(name.c_str());
    taken_by_thread = same.Lock(0);
  });
  owner.join();
  ASSERT_TRUE(taken_by_thread);
  EXPECT_TRUE(lock.Lock(0));
  EXPECT_TRUE(lock.Unlock());
}

TEST(GLock, WithoutAMutexLockAndUnlockFailAtOnce) {
  // The name belongs to an event, so no mutex can be created or opened;
  // nor in a namespace that does not exist.
  const std::wstring taken = UniqueName(L"zorvan_event");
  ScopedHandle event(::CreateEventW(nullptr, TRUE, FALSE, taken.c_str()));
  ASSERT_TRUE(event);
  for (const std::wstring& name : {taken, std::wstring(L"NoSuchNamespace\\zorvan")}) {
    GLock lock(name.c_str());
    EXPECT_FALSE(lock.Lock()) << name;  // returns, does not wait for ever
    EXPECT_FALSE(lock.Lock(0)) << name;
    EXPECT_FALSE(lock.Unlock()) << name;
  }
}

TEST(GLock, IsAReentrantLockableOwnedByOneThread) {
  GLock lock(nullptr);
  Lockable& lockable = lock;
  EXPECT_TRUE(lockable.Lock());
  EXPECT_TRUE(lock.Lock(0));  // the owner may take it again
  EXPECT_TRUE(lockable.Unlock());
  bool other_thread_got_it = true;
  std::thread([&] { other_thread_got_it = lock.Lock(0); }).join();
  EXPECT_FALSE(other_thread_got_it);
  EXPECT_TRUE(lockable.Unlock());
  EXPECT_FALSE(lockable.Unlock());  // no longer owned
}

TEST(GLock, CreateMutexExIsUsedOnVistaAndWindows7Only) {
  // Wine reports 6.1 by default; other versions run in base_test_helper
  // (see the version test of the user context).
  EXPECT_NE(nullptr, LoadCreateMutexEx());
  EXPECT_EQ(LoadCreateMutexEx(), LoadCreateMutexEx());
}

TEST(LLock, LockAndUnlockAlwaysSucceed) {
  LLock lock;
  EXPECT_TRUE(lock.Lock());
  EXPECT_TRUE(lock.Lock());
  EXPECT_TRUE(lock.Unlock());
  EXPECT_TRUE(lock.Unlock());
  {
    ScopedLock hold(lock);
  }
}

TEST(IsSignaled, AnswersForSignaledAndUnsignaledEvents) {
  ScopedHandle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  ASSERT_TRUE(event);
  EXPECT_FALSE(IsSignaled(event.Get()));
  ::SetEvent(event.Get());
  EXPECT_TRUE(IsSignaled(event.Get()));
  ::ResetEvent(event.Get());
  EXPECT_FALSE(IsSignaled(event.Get()));
  EXPECT_FALSE(IsSignaled(nullptr));
}

}  // namespace
