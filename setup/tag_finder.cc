#include "setup/tag_finder.h"

#include <cstring>

namespace {

// Offsets from the PE signature to the certificate-table entry (data
// directory 4) of the optional header: 0x98 in a 32-bit image, 0xA8 in a
// 64-bit one, whose optional header has four 8-byte fields where the 32-bit
// one has 4-byte fields.
constexpr uint64_t kCertificateEntryPe32 = 0x98;
constexpr uint64_t kCertificateEntryPe32Plus = 0xA8;
constexpr uint64_t kOptionalHeaderMagic = 24;  // right behind the file header
constexpr uint16_t kPe32PlusMagic = 0x20B;

constexpr uint64_t kPeHeaderOffsetField = 0x3C;
constexpr uint64_t kBlobOffset = 8;  // behind the entry's length, revision and type
const char kTagMagic[4] = {'Z', 'p', 'k', 't'};

// Bounds-checked reads: every one first checks that the bytes it wants lie
// inside the file. Offsets are 64-bit so that a 32-bit offset plus a few
// bytes cannot wrap round.
class Bytes {
 public:
  Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool Has(uint64_t offset, uint64_t count) const {
    return offset <= size_ && count <= size_ - offset;
  }
  bool Le16(uint64_t offset, uint16_t* value) const {
    if (!Has(offset, 2)) return false;
    *value = static_cast<uint16_t>(data_[offset] | data_[offset + 1] << 8);
    return true;
  }
  bool Le32(uint64_t offset, uint32_t* value) const {
    if (!Has(offset, 4)) return false;
    *value = static_cast<uint32_t>(data_[offset]) | static_cast<uint32_t>(data_[offset + 1]) << 8 |
             static_cast<uint32_t>(data_[offset + 2]) << 16 |
             static_cast<uint32_t>(data_[offset + 3]) << 24;
    return true;
  }
  bool Be16(uint64_t offset, uint16_t* value) const {
    if (!Has(offset, 2)) return false;
    *value = static_cast<uint16_t>(data_[offset] << 8 | data_[offset + 1]);
    return true;
  }
  bool Equals(uint64_t offset, const void* expected, size_t count) const {
    return Has(offset, count) && std::memcmp(data_ + offset, expected, count) == 0;
  }
  const uint8_t* At(uint64_t offset) const { return data_ + offset; }

 private:
  const uint8_t* data_;
  uint64_t size_;
};

}  // namespace

bool FindTag(const uint8_t* data, size_t file_size, size_t* size, char* buffer) {
  if (!data || !size) return false;
  const Bytes file(data, file_size);

  if (!file.Equals(0, "MZ", 2)) return false;
  uint32_t pe = 0;
  if (!file.Le32(kPeHeaderOffsetField, &pe)) return false;
  if (!file.Equals(pe, "PE\0\0", 4)) return false;

  uint16_t optional_magic = 0;
  if (!file.Le16(pe + kOptionalHeaderMagic, &optional_magic)) return false;
  const uint64_t entry_offset =
      optional_magic == kPe32PlusMagic ? kCertificateEntryPe32Plus : kCertificateEntryPe32;
  uint32_t certificate = 0;
  if (!file.Le32(pe + entry_offset, &certificate) || certificate == 0) return false;

  // The signature blob: a DER sequence whose length takes two bytes.
  const uint64_t blob = static_cast<uint64_t>(certificate) + kBlobOffset;
  uint16_t content_length = 0;
  if (!file.Equals(blob, "\x30\x82", 2) || !file.Be16(blob + 2, &content_length)) return false;
  // The blob's full size, 4 header bytes plus the content, rounded up to 8.
  const uint64_t blob_size = (static_cast<uint64_t>(content_length) + 11) & ~uint64_t{7};
  const uint64_t record = blob + blob_size;

  if (!file.Equals(record, kTagMagic, sizeof(kTagMagic))) return false;
  uint16_t text_length = 0;
  uint64_t text = record + 6;
  if (!file.Be16(record + 4, &text_length)) return false;
  if (text_length == 0) {
    if (!file.Be16(record + 6, &text_length)) return false;
    text = record + 8;
  }
  if (!file.Has(text, text_length)) return false;

  const size_t needed = static_cast<size_t>(text_length) + 1;
  if (!buffer) {
    *size = needed;
    return true;
  }
  if (*size < needed) return false;
  std::memcpy(buffer, file.At(text), text_length);
  buffer[text_length] = '\0';
  return true;
}
