/*
 * Maps a file read-only, lets FindTag walk the view and turns the text it finds into a wide
 * string. ReadOwnTag calls FindTag twice, first to learn the size and then to copy, while the
 * mapping stays open in a local MappedFile whose destructor releases it on return. OpenMapped
 * fills that struct step by step and backs out through CloseMapped.
 */
#include "setup/tag_reader.h"

#include <new>
#include <memory>

#include "base/ansi_text.h"

namespace {

constexpr HRESULT kNoPath = static_cast<HRESULT>(0x8007007B);      // ERROR_INVALID_NAME
constexpr HRESULT kOpenFailed = static_cast<HRESULT>(0x8007006E);  // ERROR_OPEN_FAILED

}  // namespace

MappedFile::~MappedFile() { CloseMapped(this); }

bool OpenMapped(const wchar_t* path, MappedFile* mapped) {
  // Releases what an earlier call left in the struct, whose handles would otherwise be overwritten
  // and leaked.
  CloseMapped(mapped);
  mapped->file = ::CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  if (mapped->file == INVALID_HANDLE_VALUE) return false;

  LARGE_INTEGER size = {};
  // CreateFileMappingW refuses an empty file, and in a 32-bit process a size above SIZE_MAX would
  // be cut short by the cast below.
  if (!::GetFileSizeEx(mapped->file, &size) || size.QuadPart <= 0 ||
      static_cast<unsigned long long>(size.QuadPart) > SIZE_MAX) {
    CloseMapped(mapped);
    return false;
  }
  mapped->mapping = ::CreateFileMappingW(mapped->file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  if (!mapped->mapping) {
    CloseMapped(mapped);
    return false;
  }
  mapped->view = static_cast<const uint8_t*>(::MapViewOfFile(mapped->mapping, FILE_MAP_READ, 0, 0, 0));
  if (!mapped->view) {
    CloseMapped(mapped);
    return false;
  }
  mapped->size = static_cast<size_t>(size.QuadPart);
  return true;
}

void CloseMapped(MappedFile* mapped) {
  if (mapped->view) ::UnmapViewOfFile(mapped->view);
  mapped->view = nullptr;
  mapped->size = 0;
  if (mapped->mapping) ::CloseHandle(mapped->mapping);
  mapped->mapping = nullptr;
  if (mapped->file != INVALID_HANDLE_VALUE) ::CloseHandle(mapped->file);
  mapped->file = INVALID_HANDLE_VALUE;
}

bool FindTag(const MappedFile& mapped, size_t* size, char* buffer) {
  return FindTag(mapped.view, mapped.size, size, buffer);
}

HRESULT ReadOwnTag(const wchar_t* path, std::wstring* tag) {
  if (!path) return kNoPath;
  MappedFile mapped;
  if (!OpenMapped(path, &mapped)) return kOpenFailed;

  size_t size = 0;
  // No tag is a normal outcome, so *tag keeps the caller's value; a present but empty tag gives
  // size 1 and goes on to the conversion.
  if (!FindTag(mapped, &size, nullptr) || size == 0) return S_OK;
  std::unique_ptr<char[]> text(new (std::nothrow) char[size]);
  if (!text || !FindTag(mapped, &size, text.get())) return S_OK;

  // The conversion stops at the first zero byte, so a zero inside the text
  // ends the tag there. A text that cannot be converted leaves no tag.
  if (!ThreadAnsiToWide(text.get(), tag)) tag->clear();
  return S_OK;
}
