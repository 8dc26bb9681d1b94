#include "setup/embedded_archive.h"

#include <shlobj.h>
#include <shlwapi.h>

#include "base/last_error.h"
#include "base/scoped_handle.h"
#include "setup/payload_record.h"

namespace {

// Frees a module loaded as a resource container.
class ScopedDataModule {
 public:
  explicit ScopedDataModule(HMODULE module) : module_(module) {}
  ~ScopedDataModule() {
    if (module_) ::FreeLibrary(module_);
  }
  ScopedDataModule(const ScopedDataModule&) = delete;
  ScopedDataModule& operator=(const ScopedDataModule&) = delete;
  HMODULE Get() const { return module_; }

 private:
  HMODULE module_;
};

// Writes one parsed record relative to the current directory.
bool WriteRecord(const RecordView& record) {
  char name[kMaxRecordNameBytes + 1];
  memcpy(name, record.name, record.name_length);
  name[record.name_length] = '\0';

  std::wstring wide_name;
  for (size_t i = 0; i < record.name_length; ++i) {
    wide_name += static_cast<wchar_t>(static_cast<unsigned char>(name[i]));
  }
  const std::wstring parent = ParentPath(wide_name);
  if (!parent.empty()) {
    wchar_t current[MAX_PATH];
    const DWORD n = ::GetCurrentDirectoryW(MAX_PATH, current);
    if (n > 0 && n < MAX_PATH) {
      // An existing folder is no error; a failure here shows up as a failed
      // file creation below.
      const std::wstring folder = std::wstring(current) + L"\\" + parent;
      ::SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
    }
  }

  ScopedFileHandle file(::CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  DWORD written = 0;
  if (!::WriteFile(file.Get(), record.data, record.data_size, &written, nullptr)) {
    const DWORD error = ::GetLastError();
    file.Reset();
    ::DeleteFileA(name);
    ::SetLastError(error);
    return false;
  }
  return true;
}

// The folded last error of a failed step. A step that failed without a last
// error still fails the extraction, so that a damaged or unreadable payload
// never starts a partial install.
HRESULT StepFailure() {
  const HRESULT folded = FoldedLastError();
  return folded != S_OK ? folded : FoldError(ERROR_INVALID_DATA);
}

}  // namespace

std::wstring ParentPath(const std::wstring& relative_path) {
  wchar_t buffer[MAX_PATH];
  if (relative_path.size() >= MAX_PATH) return std::wstring();
  wcscpy(buffer, relative_path.c_str());
  ::PathRemoveFileSpecW(buffer);
  return buffer;
}

BOOL CALLBACK ExtractRecord(HMODULE module, LPCWSTR type, LPWSTR name, LONG_PTR) {
  HRSRC resource = ::FindResourceW(module, name, type);
  if (!resource) return TRUE;
  HGLOBAL loaded = ::LoadResource(module, resource);
  if (!loaded) return TRUE;
  const void* bytes = ::LockResource(loaded);
  if (!bytes) return TRUE;
  const DWORD size = ::SizeofResource(module, resource);

  RecordView record;
  switch (ParseRecord(bytes, size, &record)) {
    case RecordStatus::kOk:
      return WriteRecord(record) ? TRUE : FALSE;
    case RecordStatus::kNoMagic:
      return TRUE;
    case RecordStatus::kTruncated:
    case RecordStatus::kBadName:
      ::SetLastError(ERROR_INVALID_DATA);
      return FALSE;
  }
  return FALSE;
}

HRESULT ExtractPayload(const wchar_t* scratch_folder, const wchar_t* own_path) {
  ScopedDataModule container(::LoadLibraryExW(own_path, nullptr, LOAD_LIBRARY_AS_DATAFILE));
  if (!container.Get()) return StepFailure();

  wchar_t previous[MAX_PATH];
  const DWORD n = ::GetCurrentDirectoryW(MAX_PATH, previous);
  if (n == 0) return StepFailure();
  if (n >= MAX_PATH) return FoldError(ERROR_BUFFER_OVERFLOW);
  if (!::SetCurrentDirectoryW(scratch_folder)) return StepFailure();

  ::SetLastError(ERROR_SUCCESS);
  HRESULT result = S_OK;
  if (!::EnumResourceNamesW(container.Get(), MAKEINTRESOURCEW(10) /* RT_RCDATA */,
                            ExtractRecord, 0)) {
    result = StepFailure();
  }

  ::SetCurrentDirectoryW(previous);
  return result;
}
