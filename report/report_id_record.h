// The table of report-id counters and its stored form: up to 20 report ids,
// each with a 16-bit hit count, kept in the order in which the ids were first
// recorded. The merge into the stored table works on bytes in and bytes out
// and is free of <windows.h>, so that it can be fuzzed on the build machine.
#ifndef ZORVAN_REPORT_REPORT_ID_RECORD_H_
#define ZORVAN_REPORT_REPORT_ID_RECORD_H_

#include <stddef.h>
#include <stdint.h>

constexpr uint32_t kMaxReportIds = 20;

// Stored form: id_count (4 bytes), the 20 ids (4 bytes each), the 20 hit
// counts (2 bytes each); little-endian, no padding.
constexpr size_t kReportIdRecordSize = 4 + kMaxReportIds * 4 + kMaxReportIds * 2;  // 124

struct ReportIdRecord {
  uint32_t id_count;  // entries in use, 0 to kMaxReportIds
  uint32_t id_values[kMaxReportIds];
  uint16_t hit_counts[kMaxReportIds];  // wrap from 65535 to 0
};

// Records one hit of `id`: its count goes up by one (wrapping), or, when the
// id is new and there is room, it is appended with count 1. A new id that
// does not fit is dropped.
void AddReportId(ReportIdRecord* record, uint32_t id);

// Adds each entry of `source` to `target` in order: to every target entry
// with the same id, or appended when the id is new and there is room (a new
// id that does not fit is dropped). An empty target takes the first source
// entry as it is. Both records must hold at most kMaxReportIds entries.
void MergeReportIds(const ReportIdRecord& source, ReportIdRecord* target);

void EncodeReportIdRecord(const ReportIdRecord& record, uint8_t bytes[kReportIdRecordSize]);

// False when `size` is not kReportIdRecordSize or the stored id_count is
// above kMaxReportIds: such a value is no record of this format.
bool DecodeReportIdRecord(const uint8_t* bytes, size_t size, ReportIdRecord* record);

// What the shared table becomes when `own` (a valid record) is added to the
// stored value `stored` of `stored_size` bytes (null for a value that is
// missing or could not be read): the merged table, or `own` alone in place of
// a stored value that is no valid record. Returns false when nothing is to be
// written (the result would hold no entry).
bool MergeIntoStoredValue(const ReportIdRecord& own, const uint8_t* stored, size_t stored_size,
                          uint8_t merged[kReportIdRecordSize]);

#endif  // ZORVAN_REPORT_REPORT_ID_RECORD_H_
