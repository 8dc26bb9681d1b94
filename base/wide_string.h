// The members of std::wstring that carry the library's length-error texts
// (growth, assignment or replacement of a range, appending), instantiated
// once in base/wide_string.cc rather than in every file that uses them. The
// linker keeps one copy of their code either way, but each file that
// instantiates them (or inlines append) also keeps those texts in its
// read-only data.
// Included by the Windows files of the shipped code; the files that the
// build machine fuzzes do without it.
#ifndef ZORVAN_BASE_WIDE_STRING_H_
#define ZORVAN_BASE_WIDE_STRING_H_

#include <string>

extern template std::wstring::pointer std::wstring::_M_create(std::wstring::size_type&,
                                                               std::wstring::size_type);
extern template std::wstring& std::wstring::_M_replace(std::wstring::size_type,
                                                       std::wstring::size_type, const wchar_t*,
                                                       const std::wstring::size_type);
extern template std::wstring& std::wstring::append(const wchar_t*);
extern template std::wstring& std::wstring::append(const wchar_t*, std::wstring::size_type);

#endif  // ZORVAN_BASE_WIDE_STRING_H_
