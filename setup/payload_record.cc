#include "setup/payload_record.h"

#include <cstring>

bool IsSafeRecordName(const char* name, size_t length) {
  if (length == 0 || length > kMaxRecordNameBytes) return false;
  if (name[0] == '\\' || name[0] == '/') return false;
  size_t component_start = 0;
  for (size_t i = 0; i <= length; ++i) {
    if (i == length || name[i] == '\\' || name[i] == '/') {
      // Windows drops trailing dots and blanks from path components, so "..",
      // "..." and ". ." all climb out; only "." of the dot-and-blank names is
      // kept, as the payload uses it for the top of the folder.
      const size_t n = i - component_start;
      bool dots_and_blanks = n > 0;
      for (size_t k = component_start; k < i; ++k) {
        if (name[k] != '.' && name[k] != ' ') dots_and_blanks = false;
      }
      if (dots_and_blanks && !(n == 1 && name[component_start] == '.')) return false;
      component_start = i + 1;
      continue;
    }
    const unsigned char c = static_cast<unsigned char>(name[i]);
    // Non-ASCII bytes would be read differently by the folder creation
    // (widened byte by byte) and the file creation (ANSI code page); ':'
    // names a drive or an alternate data stream.
    if (c < 0x20 || c >= 0x7F || c == ':') return false;
  }
  return true;
}

RecordStatus ParseRecord(const void* bytes, size_t size, RecordView* view) {
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  uint32_t magic = 0;
  if (p == nullptr || size < sizeof(magic)) return RecordStatus::kNoMagic;
  std::memcpy(&magic, p, sizeof(magic));
  if (magic != kRecordMagic) return RecordStatus::kNoMagic;

  EmbeddedFileHeader header;
  if (size < sizeof(header)) return RecordStatus::kTruncated;
  std::memcpy(&header, p, sizeof(header));
  const size_t rest = size - sizeof(header);
  if (header.name_length > rest || header.data_size > rest - header.name_length) {
    return RecordStatus::kTruncated;
  }
  const char* name = reinterpret_cast<const char*>(p + sizeof(header));
  if (!IsSafeRecordName(name, header.name_length)) return RecordStatus::kBadName;

  view->name = name;
  view->name_length = header.name_length;
  view->data = p + sizeof(header) + header.name_length;
  view->data_size = header.data_size;
  return RecordStatus::kOk;
}
