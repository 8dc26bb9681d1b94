/*
 * Turns a file into byte lines: LineReader::Open opens it and settles the start offset, then
 * ReadLine has ReadLineFromBlocks work on block_, with a callback that fetches bytes through
 * ReadOnlyFile::Read. The handle's file pointer carries the position from one read to the next.
 */
#include "net/line_reader.h"

#include "base/last_error.h"

namespace quelm {

HRESULT ReadOnlyFile::Open(const wchar_t* file_name) {
  // Without this, opening a second file would leak the first handle.
  Close();
  file_name_ = file_name;
  handle_ = ::CreateFileW(file_name, FILE_READ_DATA, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                          FILE_FLAG_RANDOM_ACCESS | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED, nullptr);
  if (handle_ == INVALID_HANDLE_VALUE) return HResultFromLastError();
  read_only_ = true;
  return S_OK;
}

HRESULT ReadOnlyFile::SeekToBegin() {
  // The target offset is 0, so this value can only mean failure, not a position.
  if (::SetFilePointer(handle_, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) {
    return HResultFromLastError();
  }
  return S_OK;
}

HRESULT ReadOnlyFile::Read(DWORD count, void* buffer, DWORD* bytes_read) {
  DWORD read = 0;
  const BOOL ok = ::ReadFile(handle_, buffer, count, &read, nullptr);
  if (bytes_read) *bytes_read = ok ? read : 0;
  return ok ? S_OK : HResultFromLastError();
}

HRESULT ReadOnlyFile::Close() {
  if (handle_ == INVALID_HANDLE_VALUE) return S_OK;
  const BOOL ok = ::CloseHandle(handle_);
  // Reset even on failure, so the destructor does not close the same handle again.
  handle_ = INVALID_HANDLE_VALUE;
  read_only_ = false;
  return ok ? S_OK : HResultFromLastError();
}

HRESULT LineReader::Open(const wchar_t* file_name) {
  buffer_.reset(new uint8_t[kLineBlockBytes]);
  // Drops the state left from an earlier file, whose buffer was just freed.
  block_ = LineBlock();
  block_.bytes = buffer_.get();
  block_.capacity = kLineBlockBytes;
  HRESULT hr = file_.Open(file_name);
  is_open_ = SUCCEEDED(hr);
  if (FAILED(hr)) return hr;
  hr = file_.SeekToBegin();
  if (FAILED(hr)) return hr;
  uint8_t mark[2];
  DWORD read = 0;
  // A failed or short read leaves `read` below 2, so a one-byte file is rewound to offset 0; after
  // FF FE the pointer stays at 2.
  file_.Read(sizeof(mark), mark, &read);
  if (read == 2 && mark[0] == 0xFF && mark[1] == 0xFE) return S_OK;
  return file_.SeekToBegin();
}

HRESULT LineReader::ReadLine(char* line) {
  auto read = [this](uint8_t* bytes, size_t capacity) -> size_t {
    DWORD count = 0;
    // An unopened file or a read error gives 0 bytes, just as the file's end does.
    if (!is_open_ || FAILED(file_.Read(static_cast<DWORD>(capacity), bytes, &count))) return 0;
    return count;
  };
  return ReadLineFromBlocks(&block_, read, line) ? S_OK : E_FAIL;
}

}  // namespace quelm
