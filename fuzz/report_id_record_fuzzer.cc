// libFuzzer entry for the report-id table: recording ids and merging a record
// into a stored value, built on the build machine by scripts/fuzz.
//
// Input: a byte k, then k ids to record (byte b records id 0x0E41DB00 | b,
// so that ids repeat and pass 20); a flag byte (bit 1: the next two bytes per
// entry replace the recorded hit counts; bit 2: the stored value is missing);
// the rest is the stored value.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "report/report_id_record.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  const uint8_t* Rest(size_t* size) {
    *size = size_ - at_;
    return data_ + at_;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// Index of `id` among the entries in use, or -1.
int Find(const ReportIdRecord& record, uint32_t id) {
  for (uint32_t i = 0; i < record.id_count; ++i) {
    if (record.id_values[i] == id) return static_cast<int>(i);
  }
  return -1;
}

bool IdsUnique(const ReportIdRecord& record) {
  for (uint32_t i = 0; i < record.id_count; ++i) {
    if (Find(record, record.id_values[i]) != static_cast<int>(i)) return false;
  }
  return true;
}

// Records k ids, checking after each that the table stays within 20 distinct
// ids and that a hit adds one (wrapping) or is dropped only for a new id
// when the table is full.
ReportIdRecord RecordIds(Input* input) {
  ReportIdRecord own = {};
  const uint8_t count = input->Byte();
  for (uint8_t n = 0; n < count; ++n) {
    const uint32_t id = 0x0E41DB00u | input->Byte();
    const ReportIdRecord before = own;
    AddReportId(&own, id);
    Check(own.id_count <= kMaxReportIds && IdsUnique(own));
    const int was = Find(before, id);
    if (was >= 0) {
      Check(own.id_count == before.id_count);
      Check(own.hit_counts[was] == static_cast<uint16_t>(before.hit_counts[was] + 1));
    } else if (before.id_count < kMaxReportIds) {
      Check(own.id_count == before.id_count + 1);
      Check(own.id_values[before.id_count] == id && own.hit_counts[before.id_count] == 1);
    } else {
      Check(std::memcmp(&own, &before, sizeof(own)) == 0);
    }
  }
  return own;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input input(data, size);
  ReportIdRecord own = RecordIds(&input);
  const uint8_t flags = input.Byte();
  if (flags & 1) {
    for (uint32_t i = 0; i < own.id_count; ++i) {
      const uint8_t low = input.Byte();
      const uint8_t high = input.Byte();
      own.hit_counts[i] = static_cast<uint16_t>(low | high << 8);
    }
  }
  size_t stored_size = 0;
  const uint8_t* rest = input.Rest(&stored_size);
  // An exact-size copy, so that a read past the value's end is caught.
  std::vector<uint8_t> stored(rest, rest + stored_size);
  const bool missing = (flags & 2) != 0;

  uint8_t merged_bytes[kReportIdRecordSize];
  const bool write = MergeIntoStoredValue(own, missing ? nullptr : stored.data(),
                                          missing ? 0 : stored.size(), merged_bytes);
  if (!write) {
    // Only an empty record merged into an empty table writes nothing.
    Check(own.id_count == 0);
    return 0;
  }
  ReportIdRecord merged = {};
  Check(DecodeReportIdRecord(merged_bytes, sizeof(merged_bytes), &merged));
  Check(merged.id_count <= kMaxReportIds);

  ReportIdRecord table = {};
  if (missing || !DecodeReportIdRecord(stored.data(), stored.size(), &table)) {
    // A value that is no valid record is replaced by the process's own.
    uint8_t own_bytes[kReportIdRecordSize];
    EncodeReportIdRecord(own, own_bytes);
    Check(std::memcmp(own_bytes, merged_bytes, sizeof(own_bytes)) == 0);
    return 0;
  }

  // The stored entries keep their place and add this process's hits,
  // wrapping at 65536.
  Check(merged.id_count >= table.id_count);
  for (uint32_t i = 0; i < table.id_count; ++i) {
    Check(merged.id_values[i] == table.id_values[i]);
    const int own_at = Find(own, table.id_values[i]);
    const uint16_t hits = own_at >= 0 ? own.hit_counts[own_at] : 0;
    Check(merged.hit_counts[i] == static_cast<uint16_t>(table.hit_counts[i] + hits));
  }
  // New ids follow in the process's order, with its counts, while there is
  // room; nothing else is added.
  uint32_t next = table.id_count;
  for (uint32_t i = 0; i < own.id_count; ++i) {
    if (Find(table, own.id_values[i]) >= 0) continue;
    if (next == kMaxReportIds) break;
    Check(merged.id_values[next] == own.id_values[i]);
    Check(merged.hit_counts[next] == own.hit_counts[i]);
    ++next;
  }
  Check(merged.id_count == next);
  // A table whose ids were unique stays so; entries past the count are kept.
  if (IdsUnique(table)) Check(IdsUnique(merged));
  for (uint32_t i = merged.id_count; i < kMaxReportIds; ++i) {
    Check(merged.id_values[i] == table.id_values[i] && merged.hit_counts[i] == table.hit_counts[i]);
  }
  return 0;
}
