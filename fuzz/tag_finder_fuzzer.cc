// libFuzzer entry for FindTag, built on the build machine (no Windows needed):
//   scripts/fuzz, or by hand:
//   clang++ -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -I. \
//     setup/tag_finder.cc fuzz/tag_finder_fuzzer.cc -o /tmp/tag_finder_fuzzer
//   /tmp/tag_finder_fuzzer -max_total_time=60
// Checks besides the sanitizers: a found text lies inside the file, right
// behind a tag record's magic and length; the size asked for is exactly what
// the copy needs, and one byte less is refused.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "setup/tag_finder.h"

namespace {

// Whether text[0, n) stands in the file right behind "Zpkt" and its length
// field(s), as the record holds it.
bool IsBehindTagRecord(const std::vector<uint8_t>& file, const char* text, size_t n) {
  for (size_t at = 0; at + 6 + n <= file.size(); ++at) {
    if (std::memcmp(&file[at], "Zpkt", 4) != 0) continue;
    const size_t first = static_cast<size_t>(file[at + 4] << 8 | file[at + 5]);
    if (first != 0) {
      if (first == n && std::memcmp(&file[at + 6], text, n) == 0) return true;
      continue;
    }
    if (at + 8 + n > file.size()) continue;
    const size_t second = static_cast<size_t>(file[at + 6] << 8 | file[at + 7]);
    if (second == n && std::memcmp(&file[at + 8], text, n) == 0) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy, so that AddressSanitizer catches a read one byte past
  // the end.
  std::vector<uint8_t> file(data, data + size);
  size_t needed = 0;
  if (!FindTag(file.data(), file.size(), &needed, nullptr)) return 0;
  if (needed == 0 || needed > file.size()) __builtin_trap();
  std::vector<char> text(needed);
  size_t given = needed - 1;
  if (FindTag(file.data(), file.size(), &given, text.data())) __builtin_trap();
  given = needed;
  if (!FindTag(file.data(), file.size(), &given, text.data())) __builtin_trap();
  if (text[needed - 1] != '\0') __builtin_trap();
  if (!IsBehindTagRecord(file, text.data(), needed - 1)) __builtin_trap();
  return 0;
}
