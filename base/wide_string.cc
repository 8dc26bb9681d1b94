#include "base/wide_string.h"

template std::wstring::pointer std::wstring::_M_create(std::wstring::size_type&,
                                                        std::wstring::size_type);
template std::wstring& std::wstring::_M_replace(std::wstring::size_type, std::wstring::size_type,
                                                const wchar_t*, const std::wstring::size_type);
template std::wstring& std::wstring::append(const wchar_t*);
template std::wstring& std::wstring::append(const wchar_t*, std::wstring::size_type);

// The members that the two above call, instantiated here as well so that
// they stay calls: this file comes first in its library, so the linker keeps
// its copies, and copies with these members inlined into them would be larger
// than the calls (measured on the i686 stub).
template std::wstring& std::wstring::_M_append(const wchar_t*, std::wstring::size_type);
template void std::wstring::_M_mutate(std::wstring::size_type, std::wstring::size_type,
                                      const wchar_t*, std::wstring::size_type);
template void std::wstring::_S_copy(wchar_t*, const wchar_t*, std::wstring::size_type);
template void std::wstring::_S_move(wchar_t*, const wchar_t*, std::wstring::size_type);
template void std::wstring::_M_dispose();
template void std::wstring::_M_destroy(std::wstring::size_type);
