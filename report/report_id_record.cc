/*
 * Keeps a small table of ids and hit counts as plain data and converts it to and from a fixed byte
 * layout. MergeIntoStoredValue ties the pieces together: it decodes the stored bytes into a local
 * table, folds the caller's record into it and encodes the outcome. No state is kept between calls
 * and no lock is taken, so callers sharing the stored bytes must guard the whole read, merge and
 * write themselves.
 */
#include "report/report_id_record.h"

namespace {

constexpr size_t kIdsOffset = 4;
constexpr size_t kCountsOffset = kIdsOffset + kMaxReportIds * 4;  // 84

// Builds the value from single bytes, so neither the alignment of p nor the machine's byte order
// matters.
uint32_t Read32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

uint16_t Read16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

void Write32(uint32_t value, uint8_t* p) {
  p[0] = static_cast<uint8_t>(value);
  p[1] = static_cast<uint8_t>(value >> 8);
  p[2] = static_cast<uint8_t>(value >> 16);
  p[3] = static_cast<uint8_t>(value >> 24);
}

void Write16(uint16_t value, uint8_t* p) {
  p[0] = static_cast<uint8_t>(value);
  p[1] = static_cast<uint8_t>(value >> 8);
}

// The sum is formed as an int and cut to 16 bits: 65535 + 3 gives 65538, kept as 2.
uint16_t AddWrapping(uint16_t count, uint16_t hits) {
  return static_cast<uint16_t>(count + hits);
}

}  // namespace

void AddReportId(ReportIdRecord* record, uint32_t id) {
  for (uint32_t i = 0; i < record->id_count; ++i) {
    if (record->id_values[i] == id) {
      record->hit_counts[i] = AddWrapping(record->hit_counts[i], 1);
      return;
    }
  }
  if (record->id_count < kMaxReportIds) {
    record->id_values[record->id_count] = id;
    record->hit_counts[record->id_count] = 1;
    // Raised last, since the old count is the index of the free slot in both writes above.
    ++record->id_count;
  }
}

void MergeReportIds(const ReportIdRecord& source, ReportIdRecord* target) {
  for (uint32_t s = 0; s < source.id_count && s < kMaxReportIds; ++s) {
    const uint32_t id = source.id_values[s];
    const uint16_t hits = source.hit_counts[s];
    // An empty target takes the entry as it is: it has no entry of that id
    // and room for it, so the entry is appended below.
    bool found = false;
    for (uint32_t t = 0; t < target->id_count && t < kMaxReportIds; ++t) {
      if (target->id_values[t] == id) {
        target->hit_counts[t] = AddWrapping(target->hit_counts[t], hits);
        // The search goes on after a match: decoding accepts tables that repeat an id, and each
        // such entry gets the hits.
        found = true;
      }
    }
    if (!found && target->id_count < kMaxReportIds) {
      target->id_values[target->id_count] = id;
      target->hit_counts[target->id_count] = hits;
      ++target->id_count;
    }
  }
}

void EncodeReportIdRecord(const ReportIdRecord& record, uint8_t bytes[kReportIdRecordSize]) {
  Write32(record.id_count, bytes);
  // Slots past id_count are written too, so all 124 bytes are set.
  for (uint32_t i = 0; i < kMaxReportIds; ++i) {
    Write32(record.id_values[i], bytes + kIdsOffset + i * 4);
    Write16(record.hit_counts[i], bytes + kCountsOffset + i * 2);
  }
}

bool DecodeReportIdRecord(const uint8_t* bytes, size_t size, ReportIdRecord* record) {
  if (bytes == nullptr || size != kReportIdRecordSize) return false;
  const uint32_t id_count = Read32(bytes);
  // Indexing by a larger count would run past the 20 entries.
  if (id_count > kMaxReportIds) return false;
  // Both checks come before the first write, so a refused value leaves *record untouched.
  record->id_count = id_count;
  for (uint32_t i = 0; i < kMaxReportIds; ++i) {
    record->id_values[i] = Read32(bytes + kIdsOffset + i * 4);
    record->hit_counts[i] = Read16(bytes + kCountsOffset + i * 2);
  }
  return true;
}

bool MergeIntoStoredValue(const ReportIdRecord& own, const uint8_t* stored, size_t stored_size,
                          uint8_t merged[kReportIdRecordSize]) {
  ReportIdRecord table;
  if (!DecodeReportIdRecord(stored, stored_size, &table)) {
    EncodeReportIdRecord(own, merged);
    return true;
  }
  MergeReportIds(own, &table);
  if (table.id_count == 0) return false;
  EncodeReportIdRecord(table, merged);
  return true;
}
