// libFuzzer entry for FindTag, built on the build machine (no Windows needed):
//   scripts/fuzz, or by hand:
//   clang++ -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -I. \
//     setup/tag_finder.cc setup/tag_finder_fuzzer.cc -o /tmp/tag_finder_fuzzer
//   /tmp/tag_finder_fuzzer -max_total_time=60
#include <cstddef>
#include <cstdint>
#include <vector>

#include "setup/tag_finder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy, so that AddressSanitizer catches a read one byte past
  // the end.
  std::vector<uint8_t> file(data, data + size);
  size_t needed = 0;
  if (FindTag(file.data(), file.size(), &needed, nullptr)) {
    std::vector<char> text(needed);
    size_t given = needed;
    if (!FindTag(file.data(), file.size(), &given, text.data())) __builtin_trap();
    if (text[needed - 1] != '\0') __builtin_trap();
  }
  return 0;
}
