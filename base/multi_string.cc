/*
 * Instantiates the split template for wchar_t, passing its result through unchanged.
 */
#include "base/multi_string.h"

bool SplitWideMultiString(const wchar_t* data, size_t count, std::vector<std::wstring>* strings) {
  return SplitMultiString(data, count, strings);
}
