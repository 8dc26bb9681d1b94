// Reads the tag that a signed copy of the stub carries in its own image: the
// file is mapped read-only as plain bytes and handed to FindTag.
#ifndef ZORVAN_SETUP_TAG_READER_H_
#define ZORVAN_SETUP_TAG_READER_H_

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "setup/tag_finder.h"

// A read-only view of a whole file. Closed by CloseMapped or when it goes out
// of scope.
struct MappedFile {
  MappedFile() = default;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile();

  HANDLE file = INVALID_HANDLE_VALUE;
  HANDLE mapping = nullptr;
  const uint8_t* view = nullptr;
  size_t size = 0;  // bytes in the view: every read stays below it
};

// Opens the file for reading (read sharing), maps all of it read-only and
// fills *mapped. Any failure closes what was opened and returns false.
bool OpenMapped(const wchar_t* path, MappedFile* mapped);

// Releases view, mapping and file in that order and empties the fields; may be
// called any number of times.
void CloseMapped(MappedFile* mapped);

// FindTag over a mapped file.
bool FindTag(const MappedFile& mapped, size_t* size, char* buffer);

// Sets *tag to the tag in the file at path (converted with the thread's ANSI
// code page) when the file carries one, else leaves it unchanged. Returns 0
// either way; 0x8007007B without a path, 0x8007006E when the file cannot be
// opened or mapped.
HRESULT ReadOwnTag(const wchar_t* path, std::wstring* tag);

#endif  // ZORVAN_SETUP_TAG_READER_H_
