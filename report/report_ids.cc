#include "report/report_ids.h"

#include <memory>

#include "base/reg_key.h"
#include "base/user_context.h"

const wchar_t kReportIdsKeyName[] = L"HKLM\\Software\\Zorvan\\Zorvan Updater\\Shared";
const wchar_t kReportIdsValueName[] = L"report_ids";
const wchar_t kReportIdsLockName[] =
    L"Global\\_CI_Report_Ids_Lock_E6BF7C01-86AE-4a70-8CC9-9BD6FD4F98A6";

ReportIds::ReportIds() : ReportIds(&IsLowIntegrity) {}

ReportIds::ReportIds(LowIntegrityProbe is_low_integrity)
    : GLock(kReportIdsLockName), record_(), is_low_integrity_(is_low_integrity) {}

// Runs before GLock's destructor, so the mutex is still open for the save.
ReportIds::~ReportIds() { Save(); }

bool ReportIds::Add(uint32_t id) {
  AddReportId(&record_, id);
  return true;
}

void ReportIds::SaveForTesting() {
  Save();
  record_ = ReportIdRecord();
}

void ReportIds::Save() {
  // A process that hit no trouble spot neither waits for the mutex nor
  // touches the registry.
  if (record_.id_count == 0 || is_low_integrity_()) return;
  ScopedLock hold(*this);
  std::unique_ptr<uint8_t[]> stored;
  DWORD stored_size = 0;
  if (FAILED(RegKey::GetValue(kReportIdsKeyName, kReportIdsValueName, &stored, &stored_size))) {
    stored.reset();
    stored_size = 0;
  }
  uint8_t merged[kReportIdRecordSize];
  if (MergeIntoStoredValue(record_, stored.get(), stored_size, merged)) {
    RegKey::SetValue(kReportIdsKeyName, kReportIdsValueName, merged, sizeof(merged));
  }
}
