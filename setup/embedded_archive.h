// Writing the stub's embedded file records into the scratch folder.
#ifndef ZORVAN_SETUP_EMBEDDED_ARCHIVE_H_
#define ZORVAN_SETUP_EMBEDDED_ARCHIVE_H_

#include <windows.h>

#include <string>

// Writes every raw-data resource record of the file at own_path below
// scratch_folder (which must exist), recreating the records' folders. Returns
// 0 when every record was handled, else a negative HRESULT. A damaged record
// stops the extraction with a failure; records without the magic are skipped.
HRESULT ExtractPayload(const wchar_t* scratch_folder, const wchar_t* own_path);

// The per-record step, called by the resource enumeration that ExtractPayload
// runs; param carries that enumeration's state. Returns TRUE to go on and FALSE
// to stop.
BOOL CALLBACK ExtractRecord(HMODULE module, LPCWSTR type, LPWSTR name, LONG_PTR param);

// The path without its last component, by the shell's rule: "a\b\c" gives
// "a\b", ".\x" gives "." and a bare name gives "".
std::wstring ParentPath(const std::wstring& relative_path);

#endif  // ZORVAN_SETUP_EMBEDDED_ARCHIVE_H_
