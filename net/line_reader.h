// The two file classes of the Firefox proxy detector: ReadOnlyFile, a file
// opened for reading only, and LineReader, which reads it in 64 KiB blocks
// and hands out byte lines of at most 1023 bytes (prefs_parser.h).
#ifndef ZORVAN_NET_LINE_READER_H_
#define ZORVAN_NET_LINE_READER_H_

#include <windows.h>

#include <memory>
#include <string>

#include "net/prefs_parser.h"

namespace quelm {

class ReadOnlyFile {
 public:
  ReadOnlyFile() = default;
  ~ReadOnlyFile() { Close(); }
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

  // Opens an existing file for reading, shared with readers only.
  HRESULT Open(const wchar_t* file_name);
  HRESULT SeekToBegin();
  // Reads up to `count` bytes; *bytes_read (if given) receives how many came.
  HRESULT Read(DWORD count, void* buffer, DWORD* bytes_read);
  // Closes the handle; it counts as closed whether or not that succeeded.
  HRESULT Close();

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  std::wstring file_name_;
  bool read_only_ = false;
};

class LineReader {
 public:
  LineReader() = default;
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // Opens the file and starts at its first byte, or after the bytes FF FE
  // when the file begins with them (a UTF-16 mark; the rest is still read as
  // bytes, so such a file gives lines that end at their first NUL).
  HRESULT Open(const wchar_t* file_name);
  // The next line into `line` (kLineBufferBytes bytes), NUL-terminated.
  // E_FAIL when the file ended before any byte of a line.
  HRESULT ReadLine(char* line);

 private:
  ReadOnlyFile file_;
  bool is_open_ = false;
  std::unique_ptr<uint8_t[]> buffer_;
  LineBlock block_;
};

}  // namespace quelm

#endif  // ZORVAN_NET_LINE_READER_H_
