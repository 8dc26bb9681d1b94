// A second process for the report tests. The first argument picks what it
// does; it answers through its exit code. Every wait ends after a minute at
// most, so a helper never outlives a broken test for long.
//
//   guid-fails            makes user ids with a GUID maker that fails and
//                         returns; the process-wide store then saves its
//                         record at exit. 0 when everything inside held, else
//                         bit 1: the store had no mutex before wmain,
//                         bit 2: NewUserId did not fail as the maker did or
//                                changed its output,
//                         bit 4: the ping URL did not carry an empty userid,
//                         bit 8: the store did not hold the id twice
//   save-holding READY GO records id 7 in a store of its own, takes the
//                         store's mutex, sets event READY, waits for event GO
//                         and saves while it still holds the mutex
#include <windows.h>

#include <string>

#include "report/failure_ping.h"
#include "report/report_ids.h"

namespace {

constexpr DWORD kLongestWaitMs = 60 * 1000;

// RPC_S_UUID_NO_ADDRESS as an HRESULT: what CoCreateGuid may answer on a
// machine without a network address.
constexpr HRESULT kGuidFailure = static_cast<HRESULT>(0x800706CB);

HRESULT WINAPI FailToMakeGuid(GUID*) { return kGuidFailure; }

int GuidFails() {
  int bits = 0;
  ReportIds& store = ProcessReportIds();
  if (!store.Lock(0) || !store.Unlock()) bits |= 1;

  SetGuidMakerForTesting(&FailToMakeGuid);
  std::wstring user_id = L"unchanged";
  if (NewUserId(&user_id) != kGuidFailure || user_id != L"unchanged") bits |= 2;
  std::wstring url;
  if (FAILED(BuildFailurePingUrl(L"-install brand=GF", 13, &url)) ||
      url.find(L"&brand=GF&userid=&ec=13") == std::wstring::npos) {
    bits |= 4;
  }
  const ReportIdRecord& record = store.record();
  if (record.id_count != 1 || record.id_values[0] != kUserIdGuidFailedReportId ||
      record.hit_counts[0] != 2) {
    bits |= 8;
  }
  return bits;
}

int SaveHolding(const wchar_t* ready, const wchar_t* go) {
  HANDLE ready_event = ::OpenEventW(EVENT_MODIFY_STATE, FALSE, ready);
  HANDLE go_event = ::OpenEventW(SYNCHRONIZE, FALSE, go);
  int result = 2;
  ReportIds store;
  store.Add(7);
  if (ready_event != nullptr && go_event != nullptr && store.Lock(0)) {
    ::SetEvent(ready_event);
    result = ::WaitForSingleObject(go_event, kLongestWaitMs) == WAIT_OBJECT_0 ? 0 : 3;
    store.SaveForTesting();  // takes the mutex once more: it is already ours
    store.Unlock();
  }
  if (ready_event != nullptr) ::CloseHandle(ready_event);
  if (go_event != nullptr) ::CloseHandle(go_event);
  return result;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring mode = argc > 1 ? argv[1] : L"";
  if (mode == L"guid-fails" && argc == 2) return GuidFails();
  if (mode == L"save-holding" && argc == 4) return SaveHolding(argv[2], argv[3]);
  return 100;
}
