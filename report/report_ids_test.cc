#include "report/report_ids.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/scoped_handle.h"
#include "testing/test_process.h"
#include "testing/registry_value.h"

namespace {

const std::wstring kSharedKey = L"Software\\Zorvan\\Zorvan Updater\\Shared";
const wchar_t kValue[] = L"report_ids";
constexpr uint32_t kGuidFailedId = 0x0E41DB6B;

using Entries = std::vector<std::pair<uint32_t, uint16_t>>;

// The stored form, written out by offset: count at 0, ids from 4, hit counts
// from 84, little-endian. `id_count` may claim more entries than given.
std::vector<uint8_t> Table(const Entries& entries, uint32_t id_count) {
  std::vector<uint8_t> bytes(124, 0);
  for (int b = 0; b < 4; ++b) bytes[b] = static_cast<uint8_t>(id_count >> (8 * b));
  for (size_t i = 0; i < entries.size(); ++i) {
    for (int b = 0; b < 4; ++b) {
      bytes[4 + 4 * i + b] = static_cast<uint8_t>(entries[i].first >> (8 * b));
    }
    bytes[84 + 2 * i] = static_cast<uint8_t>(entries[i].second);
    bytes[85 + 2 * i] = static_cast<uint8_t>(entries[i].second >> 8);
  }
  return bytes;
}
std::vector<uint8_t> Table(const Entries& entries) {
  return Table(entries, static_cast<uint32_t>(entries.size()));
}

// Twenty different ids, none of them kGuidFailedId.
Entries TwentyIds() {
  Entries entries;
  for (uint32_t i = 0; i < 20; ++i) entries.emplace_back(1000 + i, static_cast<uint16_t>(i + 1));
  return entries;
}

// What Stored() answers when there is no value.
const std::vector<uint8_t> kMissing = {'m', 'i', 's', 's', 'i', 'n', 'g'};

bool AnswerYes() { return true; }
bool AnswerNo() { return false; }

// A store whose low-integrity answer the test chooses and whose waits for the
// mutex are seen. Its saves run through SaveForTesting, while these virtual
// operations are in place.
class TestReportIds : public ReportIds {
 public:
  explicit TestReportIds(bool low_integrity = false)
      : ReportIds(low_integrity ? &AnswerYes : &AnswerNo) {}

  using GLock::Lock;
  bool Lock(DWORD timeout_ms) override {
    ++lock_calls;
    last_timeout = timeout_ms;
    if (before_wait) before_wait();
    return ReportIds::Lock(timeout_ms);
  }

  int lock_calls = 0;
  DWORD last_timeout = 0;
  std::function<void()> before_wait;
};

// Each test starts without a stored table and puts back what was there.
class ReportIdsTable : public ::testing::Test {
 protected:
  void SetUp() override { DeleteRegistryValue(HKEY_LOCAL_MACHINE, kSharedKey, kValue); }

  void Store(const std::vector<uint8_t>& bytes) {
    WriteRegistryValue(HKEY_LOCAL_MACHINE, kSharedKey, kValue, REG_BINARY, bytes);
  }
  // The stored bytes; kMissing when there is no value.
  std::vector<uint8_t> Stored(DWORD* type = nullptr) {
    std::vector<uint8_t> bytes;
    if (!ReadRegistryValue(HKEY_LOCAL_MACHINE, kSharedKey, kValue, &bytes, type)) return kMissing;
    return bytes;
  }

  SavedRegistryValue saved_{HKEY_LOCAL_MACHINE, kSharedKey, kValue};
};

TEST(ProcessReportIds, HoldsTheGlobalMutexFromBeforeTheEntryPoint) {
  ReportIds& store = ProcessReportIds();
  EXPECT_EQ(&store, &ProcessReportIds());
  EXPECT_EQ(0u, store.record().id_count);
  // A store that was never constructed would have no mutex to take.
  EXPECT_TRUE(store.Lock(0));
  EXPECT_TRUE(store.Unlock());
  ScopedHandle mutex(::OpenMutexW(SYNCHRONIZE, FALSE, kReportIdsLockName));
  EXPECT_TRUE(mutex) << ::GetLastError();
  EXPECT_EQ(std::wstring(L"Global\\_CI_Report_Ids_Lock_E6BF7C01-86AE-4a70-8CC9-9BD6FD4F98A6"),
            kReportIdsLockName);
}

// The stores below save nothing; should one save all the same, the table is
// put back.
using ReportIdsAdd = ReportIdsTable;

TEST_F(ReportIdsAdd, CountsARepeatedIdInItsOneEntry) {
  TestReportIds store(/*low_integrity=*/true);  // saves nothing
  EXPECT_TRUE(store.Add(kGuidFailedId));
  EXPECT_TRUE(store.Add(7));
  EXPECT_TRUE(store.Add(kGuidFailedId));
  const ReportIdRecord& record = store.record();
  ASSERT_EQ(2u, record.id_count);
  EXPECT_EQ(kGuidFailedId, record.id_values[0]);
  EXPECT_EQ(2, record.hit_counts[0]);
  EXPECT_EQ(7u, record.id_values[1]);
  EXPECT_EQ(1, record.hit_counts[1]);
}

TEST_F(ReportIdsAdd, KeepsTwentyOfTwentyOneIds) {
  TestReportIds store(/*low_integrity=*/true);
  for (uint32_t id = 1; id <= 21; ++id) EXPECT_TRUE(store.Add(id));
  const ReportIdRecord& record = store.record();
  ASSERT_EQ(20u, record.id_count);
  for (uint32_t i = 0; i < 20; ++i) {
    EXPECT_EQ(i + 1, record.id_values[i]);
    EXPECT_EQ(1, record.hit_counts[i]);
  }
}

struct MergeCase {
  const char* what;
  std::vector<uint8_t> stored;  // kMissing: no value
  std::vector<uint32_t> added;  // ids recorded by this process, one hit each
  std::vector<uint8_t> expected;
};

TEST_F(ReportIdsTable, MergesTheRecordIntoTheStoredTableUnderTheMutex) {
  std::vector<uint8_t> count_21 = Table(TwentyIds(), 21);
  const MergeCase cases[] = {
      {"a known id adds to its count, order kept", Table({{kGuidFailedId, 5}, {7, 1}}),
       {kGuidFailedId, kGuidFailedId}, Table({{kGuidFailedId, 7}, {7, 1}})},
      {"a new id is appended", Table({{7, 1}}), {9, 9, 9}, Table({{7, 1}, {9, 3}})},
      {"a full table without the id is written back unchanged", Table(TwentyIds()),
       {kGuidFailedId}, Table(TwentyIds())},
      {"an empty table takes the record", Table({}), {9, 9, 9}, Table({{9, 3}})},
      {"a count of 65535 wraps to 0", Table({{7, 1}, {5, 65535}}), {5}, Table({{7, 1}, {5, 0}})},
      {"a missing value is replaced", kMissing, {kGuidFailedId}, Table({{kGuidFailedId, 1}})},
      {"a 100-byte value is replaced", std::vector<uint8_t>(100, 0x11), {9},
       Table({{9, 1}})},
      {"a 125-byte value is replaced", std::vector<uint8_t>(125, 0), {9}, Table({{9, 1}})},
      {"an empty value is replaced", {}, {9}, Table({{9, 1}})},
      {"an id_count of 21 is replaced, never indexed", count_21, {kGuidFailedId},
       Table({{kGuidFailedId, 1}})},
      {"an id_count of 0x80000000 is replaced", Table({{7, 1}}, 0x80000000u), {9},
       Table({{9, 1}})},
  };
  for (const MergeCase& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.stored == kMissing) {
      DeleteRegistryValue(HKEY_LOCAL_MACHINE, kSharedKey, kValue);
    } else {
      Store(c.stored);
    }
    TestReportIds store;
    for (uint32_t id : c.added) store.Add(id);
    store.SaveForTesting();
    EXPECT_EQ(1, store.lock_calls);
    EXPECT_EQ(INFINITE, store.last_timeout);
    DWORD type = REG_NONE;
    EXPECT_EQ(c.expected, Stored(&type));
    EXPECT_EQ(static_cast<DWORD>(REG_BINARY), type);
  }
}

TEST_F(ReportIdsTable, DestroyingTheStoreSavesItsRecordOnce) {
  {
    ReportIds store;
    store.Add(9);
  }
  EXPECT_EQ(Table({{9, 1}}), Stored());
  {
    TestReportIds store;
    store.Add(9);
    store.SaveForTesting();
  }  // the record went with the save: nothing more to add
  EXPECT_EQ(Table({{9, 2}}), Stored());
}

TEST_F(ReportIdsTable, NothingRecordedLeavesTheTableAloneAndNeverWaits) {
  // A value that any save would replace.
  const std::vector<uint8_t> junk(100, 0x11);
  Store(junk);
  {
    TestReportIds store;
    store.SaveForTesting();
    EXPECT_EQ(0, store.lock_calls);
  }
  { ReportIds store; }
  EXPECT_EQ(junk, Stored());

  DeleteRegistryValue(HKEY_LOCAL_MACHINE, kSharedKey, kValue);
  { ReportIds store; }
  EXPECT_EQ(kMissing, Stored());
}

TEST_F(ReportIdsTable, AtLowIntegrityNothingIsSaved) {
  const std::vector<uint8_t> table = Table({{7, 1}});
  Store(table);
  {
    TestReportIds store(/*low_integrity=*/true);
    store.Add(kGuidFailedId);
    store.SaveForTesting();
    EXPECT_EQ(0, store.lock_calls);
    store.Add(kGuidFailedId);
  }  // nor when destroyed
  EXPECT_EQ(table, Stored());
}

TEST_F(ReportIdsTable, SaveWaitsWhileAnotherProcessHoldsTheMutex) {
  const std::wstring ready_name = UniqueName(L"zorvan_report_ready");
  const std::wstring go_name = UniqueName(L"zorvan_report_go");
  ScopedHandle ready(::CreateEventW(nullptr, TRUE, FALSE, ready_name.c_str()));
  ScopedHandle go(::CreateEventW(nullptr, TRUE, FALSE, go_name.c_str()));
  ASSERT_TRUE(ready && go);

  // The other process records id 7 and takes the mutex; once told to go, it
  // saves its record and only then lets the mutex go.
  Program holder;
  ASSERT_TRUE(holder.Start(TestProgramFolder() + L"report_test_helper.exe",
                           L"save-holding " + ready_name + L" " + go_name));
  HANDLE waits[] = {ready.Get(), holder.handle()};
  ASSERT_EQ(WAIT_OBJECT_0, ::WaitForMultipleObjects(2, waits, FALSE, 60 * 1000));

  TestReportIds store;
  store.Add(kGuidFailedId);
  store.Add(kGuidFailedId);
  bool held_elsewhere = false;
  store.before_wait = [&] {
    held_elsewhere = !store.GLock::Lock(0);
    if (!held_elsewhere) store.Unlock();
    ::SetEvent(go.Get());
  };
  store.SaveForTesting();
  ::SetEvent(go.Get());  // in case the save never asked for the mutex
  EXPECT_EQ(0u, holder.WaitForExit());

  EXPECT_TRUE(held_elsewhere);
  EXPECT_EQ(1, store.lock_calls);
  EXPECT_EQ(INFINITE, store.last_timeout);
  // The other process's save came first; this one merged into it.
  EXPECT_EQ(Table({{7, 1}, {kGuidFailedId, 2}}), Stored());
}

TEST_F(ReportIdsTable, AFailedUserIdIsSavedByTheProcessWideStoreAtExit) {
  Store(Table({{7, 1}}));
  EXPECT_EQ(0u, RunProgram(TestProgramFolder() + L"report_test_helper.exe", L"guid-fails"));
  EXPECT_EQ(Table({{7, 1}, {kGuidFailedId, 2}}), Stored());

  DeleteRegistryValue(HKEY_LOCAL_MACHINE, kSharedKey, kValue);
  EXPECT_EQ(0u, RunProgram(TestProgramFolder() + L"report_test_helper.exe", L"guid-fails"));
  EXPECT_EQ(Table({{kGuidFailedId, 2}}), Stored());
}

}  // namespace
