// libFuzzer entry for the REG_MULTI_SZ split, built on the build machine by
// scripts/fuzz.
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
  if (!ok && !strings.empty()) __builtin_trap();
  size_t total = 0;
  for (const std::u16string& s : strings) total += s.size() + 1;
  if (ok && units.size() >= 2 && total + 1 > units.size()) __builtin_trap();
  return 0;
}
