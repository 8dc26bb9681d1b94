// ReportIds: counts how often known trouble spots were hit in this process
// and, when it is destroyed at process exit, adds the counts to the table
// "report_ids" shared by every process of the machine, under the global mutex
// that the store itself is. One process-wide instance exists from before the
// entry point until after it returns (ProcessReportIds below).
#ifndef ZORVAN_REPORT_REPORT_IDS_H_
#define ZORVAN_REPORT_REPORT_IDS_H_

#include <windows.h>

#include <stdint.h>

#include "base/lock.h"
#include "report/report_id_record.h"

// The shared table: a REG_BINARY value of kReportIdRecordSize bytes.
extern const wchar_t kReportIdsKeyName[];    // "HKLM\Software\Zorvan\Zorvan Updater\Shared"
extern const wchar_t kReportIdsValueName[];  // "report_ids"
// The mutex that guards the table across processes and sessions.
extern const wchar_t kReportIdsLockName[];

class ReportIds : public GLock {
 public:
  // Creates or opens the global mutex; the record starts empty.
  ReportIds();
  // Saves (see SaveForTesting), then the mutex handle is closed.
  ~ReportIds() override;

  // Records one hit of `id`; a new id beyond the 20th is dropped. Takes no
  // lock: only the main thread records. Always true.
  bool Add(uint32_t id);

  const ReportIdRecord& record() const { return record_; }

  // Saves now what destruction would save, then empties the record so that
  // destruction saves nothing more. Test programs call it where the virtual
  // operations of a subclass are still in place; the program never does.
  //
  // The save: nothing when the record is empty or the process runs at low
  // integrity. Otherwise, holding the mutex (waiting without limit; without a
  // mutex it goes ahead unguarded), the record is merged into the stored
  // table and written back; a stored value that is missing, unreadable, not
  // exactly 124 bytes long or with more than 20 entries is replaced by the
  // record. Errors of the write are not reported.
  void SaveForTesting();

 protected:
  using LowIntegrityProbe = bool (*)();
  // For tests: the probe stands in for IsLowIntegrity, which Wine always
  // answers false.
  explicit ReportIds(LowIntegrityProbe is_low_integrity);

 private:
  void Save();

  ReportIdRecord record_;
  LowIntegrityProbe is_low_integrity_;
};

// The process-wide store. Defined by the zorvan_report_ids object library,
// which programs that record report ids link (the stub, and the report code's
// tests); its construction before the entry point creates the global mutex.
ReportIds& ProcessReportIds();

#endif  // ZORVAN_REPORT_REPORT_IDS_H_
