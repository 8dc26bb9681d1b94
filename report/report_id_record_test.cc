/*
 * Checks the wrap of hit counts, the exact byte layout and the refusal of malformed values, all in
 * memory. Records are compared through InUse, so leftovers in unused slots cannot affect those
 * comparisons.
 */
#include "report/report_id_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

using Entries = std::vector<std::pair<uint32_t, uint16_t>>;

Entries InUse(const ReportIdRecord& record) {
  Entries entries;
  for (uint32_t i = 0; i < record.id_count && i < kMaxReportIds; ++i) {
    entries.emplace_back(record.id_values[i], record.hit_counts[i]);
  }
  return entries;
}

TEST(ReportIdRecord, HitCountsWrapFrom65535ToZero) {
  ReportIdRecord record = {};
  AddReportId(&record, 5);
  // Set directly to spare 65534 more calls; the next hit then wraps the count.
  record.hit_counts[0] = 65535;
  AddReportId(&record, 5);
  EXPECT_EQ((Entries{{5, 0}}), InUse(record));
}

TEST(ReportIdRecord, IsStoredAsCountIdsAndHitCountsLittleEndian) {
  ReportIdRecord record = {};
  AddReportId(&record, 0x0E41DB6B);
  AddReportId(&record, 0x01020304);
  AddReportId(&record, 0x01020304);
  uint8_t bytes[kReportIdRecordSize];
  EncodeReportIdRecord(record, bytes);
  std::vector<uint8_t> expected(124, 0);
  expected[0] = 2;
  // Low byte first: 0x0E41DB6B becomes 6B DB 41 0E. The second id was added twice but fills one
  // slot, its repeat showing only in the count at 84 + 2 = 86.
  const uint8_t ids[] = {0x6B, 0xDB, 0x41, 0x0E, 0x04, 0x03, 0x02, 0x01};
  std::copy(ids, ids + 8, expected.begin() + 4);
  expected[84] = 1;  // hit count of the first id
  expected[86] = 2;  // of the second
  EXPECT_EQ(expected, std::vector<uint8_t>(bytes, bytes + sizeof(bytes)));

  ReportIdRecord decoded = {};
  ASSERT_TRUE(DecodeReportIdRecord(bytes, sizeof(bytes), &decoded));
  EXPECT_EQ(InUse(record), InUse(decoded));
}

TEST(ReportIdRecord, DecodesOnlyExactlySizedValuesWithAtMostTwentyEntries) {
  // Larger than each size passed below, so the 125-byte case stays inside the buffer.
  std::vector<uint8_t> bytes(200, 0);
  ReportIdRecord record = {};
  EXPECT_TRUE(DecodeReportIdRecord(bytes.data(), 124, &record));
  EXPECT_FALSE(DecodeReportIdRecord(bytes.data(), 123, &record));
  EXPECT_FALSE(DecodeReportIdRecord(bytes.data(), 125, &record));
  EXPECT_FALSE(DecodeReportIdRecord(nullptr, 0, &record));
  // Byte 0 is the low byte of id_count: 20 is the largest count accepted, 21 the first refused.
  bytes[0] = 20;
  EXPECT_TRUE(DecodeReportIdRecord(bytes.data(), 124, &record));
  bytes[0] = 21;
  EXPECT_FALSE(DecodeReportIdRecord(bytes.data(), 124, &record));
  bytes[0] = 0;
  bytes[3] = 0x80;  // a count that is negative as a signed number
  EXPECT_FALSE(DecodeReportIdRecord(bytes.data(), 124, &record));
}

}  // namespace
