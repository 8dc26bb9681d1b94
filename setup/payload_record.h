// Reading one embedded file record: a 24-byte header, an 8-bit relative name
// and the file's content. Free of <windows.h> so that it can be fuzzed on the
// build machine.
#ifndef ZORVAN_SETUP_PAYLOAD_RECORD_H_
#define ZORVAN_SETUP_PAYLOAD_RECORD_H_

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
struct EmbeddedFileHeader {
  uint32_t magic;        // "gRES"
  uint16_t header_word;  // 1; not read
  uint32_t header_long;  // 0; not read
  uint64_t time_stamp;   // FILETIME of the packaged file; not read
  uint32_t data_size;
  uint16_t name_length;
};
#pragma pack(pop)
static_assert(sizeof(EmbeddedFileHeader) == 24, "records have a 24-byte header");

constexpr uint32_t kRecordMagic = 0x53455267;  // "gRES" read little-endian
constexpr size_t kMaxRecordNameBytes = 259;    // the name buffer holds 260 bytes

enum class RecordStatus {
  kOk,
  kNoMagic,      // not a record: skipped
  kTruncated,    // header, name or content run past the resource
  kBadName,      // empty, too long, or a name that would leave the folder
};

struct RecordView {
  const char* name = nullptr;  // not terminated
  size_t name_length = 0;
  const uint8_t* data = nullptr;
  uint32_t data_size = 0;
};

// Parses the record in the resource bytes [bytes, bytes + size).
RecordStatus ParseRecord(const void* bytes, size_t size, RecordView* view);

// Whether an 8-bit relative name stays below the folder it is resolved in:
// printable ASCII without ':', not starting with a separator, and without a
// component made of dots and blanks other than "." ('\' and '/' both separate).
bool IsSafeRecordName(const char* name, size_t length);

#endif  // ZORVAN_SETUP_PAYLOAD_RECORD_H_
