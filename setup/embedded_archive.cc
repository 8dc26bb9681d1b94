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

// What the enumeration carries from one record to the next.
struct Extraction {
  // The current directory (the scratch folder) and a backslash, followed by
  // the folder of the record at hand; base_length is 0 when the current
  // directory could not be read, and then no folder is made.
  wchar_t folder[2 * MAX_PATH];
  size_t base_length = 0;
  // The name of the record written last, in its locked resource.
  const char* previous = nullptr;
  size_t previous_length = 0;
};

// Whether the folder `parent` lies on the path of the record written last,
// that is whether that record's name begins with parent + '\'. That record's
// file was created, so its folder and every folder above it exist, and making
// `parent` again would change nothing. Records packed in name order keep all
// names below one folder together, so each folder is made by one call, with
// its missing parents; in any other order a folder that is met again is only
// made again, which is no error.
bool OnPathOfPreviousRecord(const Extraction& x, const wchar_t* parent, size_t n) {
  if (x.previous_length <= n || x.previous[n] != '\\') return false;
  for (size_t i = 0; i < n; ++i) {
    if (parent[i] != static_cast<unsigned char>(x.previous[i])) return false;
  }
  return true;
}

// Writes one parsed record relative to the current directory.
bool WriteRecord(const RecordView& record, Extraction* x) {
  char name[kMaxRecordNameBytes + 1];
  memcpy(name, record.name, record.name_length);
  name[record.name_length] = '\0';

  if (x->base_length != 0) {
    // The name widened byte by byte behind the current directory, then cut
    // to its ParentPath in place. The buffer holds a current directory
    // shorter than MAX_PATH and a name shorter than MAX_PATH.
    wchar_t* parent = x->folder + x->base_length;
    for (size_t i = 0; i <= record.name_length; ++i) {
      parent[i] = static_cast<wchar_t>(static_cast<unsigned char>(name[i]));
    }
    ::PathRemoveFileSpecW(parent);
    const size_t parent_length = wcslen(parent);
    if (parent_length != 0 && !OnPathOfPreviousRecord(*x, parent, parent_length)) {
      // An existing folder is no error; a failure here shows up as a failed
      // file creation below.
      ::SHCreateDirectoryExW(nullptr, x->folder, nullptr);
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
  x->previous = record.name;
  x->previous_length = record.name_length;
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

BOOL CALLBACK ExtractRecord(HMODULE module, LPCWSTR type, LPWSTR name, LONG_PTR param) {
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
      return WriteRecord(record, reinterpret_cast<Extraction*>(param)) ? TRUE : FALSE;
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

  // The folders are made by full path, below the current directory as the
  // system reports it.
  Extraction extraction;
  const DWORD current = ::GetCurrentDirectoryW(MAX_PATH, extraction.folder);
  if (current > 0 && current < MAX_PATH) {
    extraction.folder[current] = L'\\';
    extraction.base_length = current + 1;
  }

  ::SetLastError(ERROR_SUCCESS);
  HRESULT result = S_OK;
  if (!::EnumResourceNamesW(container.Get(), MAKEINTRESOURCEW(10) /* RT_RCDATA */,
                            ExtractRecord, reinterpret_cast<LONG_PTR>(&extraction))) {
    result = StepFailure();
  }

  ::SetCurrentDirectoryW(previous);
  return result;
}
