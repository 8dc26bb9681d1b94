// libFuzzer entry for the REG_MULTI_SZ split, built on the build machine by
// scripts/fuzz. Checks that the split never loses or invents characters: the
// strings, each with its NUL, and the closing NUL give back the start of the
// data, up to its first empty string.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/multi_string.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // UTF-16 units, in an exact-size copy so that a read past the end is caught.
  std::vector<char16_t> units(size / 2);
  if (!units.empty()) std::memcpy(units.data(), data, units.size() * 2);
  std::vector<std::u16string> strings;
  const bool ok = SplitMultiString(units.data(), units.size(), &strings);
  if (!ok) {
    // Refused only when the data does not end in two NULs.
    if (!strings.empty()) __builtin_trap();
    if (units.size() < 2) __builtin_trap();
    if (units[units.size() - 1] == 0 && units[units.size() - 2] == 0) __builtin_trap();
    return 0;
  }
  if (units.size() < 2) {
    if (!strings.empty()) __builtin_trap();
    return 0;
  }
  std::u16string joined;
  for (const std::u16string& s : strings) {
    if (s.empty() || s.find(u'\0') != std::u16string::npos) __builtin_trap();
    joined += s;
    joined += u'\0';
  }
  joined += u'\0';
  if (joined.size() > units.size()) __builtin_trap();
  if (std::memcmp(joined.data(), units.data(), joined.size() * 2) != 0) __builtin_trap();
  return 0;
}
