// Splits REG_MULTI_SZ data (strings, each ended by a NUL, the list ended by a
// second NUL) into a list. Free of <windows.h> so that it can be built and
// fuzzed on the build machine as well.
#ifndef ZORVAN_BASE_MULTI_STRING_H_
#define ZORVAN_BASE_MULTI_STRING_H_

#include <stddef.h>

#include <string>
#include <vector>

// `data` holds `count` characters. Returns false, leaving *strings empty, when
// there are two or more characters and the last two are not both NUL. Zero or
// one character gives an empty list. Reads nothing outside data[0..count).
template <typename Char>
bool SplitMultiString(const Char* data, size_t count,
                      std::vector<std::basic_string<Char>>* strings) {
  strings->clear();
  if (count < 2) return true;
  if (data[count - 1] != 0 || data[count - 2] != 0) return false;
  // The final NUL pair guarantees that every string below ends inside data.
  size_t at = 0;
  while (data[at] != 0) {
    size_t end = at;
    while (data[end] != 0) ++end;
    strings->emplace_back(data + at, end - at);
    at = end + 1;
  }
  return true;
}

// SplitMultiString of wide characters, compiled in a file of its own
// (base/multi_string.cc): a program that never reads REG_MULTI_SZ data then
// does not carry the list's growth code or its texts.
bool SplitWideMultiString(const wchar_t* data, size_t count, std::vector<std::wstring>* strings);

#endif  // ZORVAN_BASE_MULTI_STRING_H_
