// libFuzzer entry for the line splitting of the prefs.js reader, built on the
// build machine by scripts/fuzz. The first two bytes choose the block size
// (1 to 64 bytes, or the real 64 KiB) and whether reads come back short; the
// rest is the file. The lines handed out must be exactly the file split at
// every CR and LF, each cut to 1023 bytes, without an empty last line after
// the final line end: no byte lost or invented other than line ends and cut
// tails.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "net/prefs_parser.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t capacity = data[0] == 0xFF ? quelm::kLineBlockBytes : 1 + data[0] % 64;
  const bool short_reads = data[1] & 1;
  const std::string file(reinterpret_cast<const char*>(data) + 2, size - 2);

  std::vector<std::string> expected(1);
  for (char c : file) {
    if (c == '\n' || c == '\r') {
      expected.emplace_back();
    } else if (expected.back().size() < quelm::kMaxLineBytes) {
      expected.back() += c;
    }
  }
  if (expected.back().empty()) expected.pop_back();

  std::unique_ptr<uint8_t[]> buffer(new uint8_t[capacity]);
  quelm::LineBlock block;
  block.bytes = buffer.get();
  block.capacity = capacity;
  size_t at = 0, reads = 0;
  auto read = [&](uint8_t* bytes, size_t room) -> size_t {
    Check(bytes == buffer.get() && room == capacity);
    size_t count = file.size() - at;
    if (count > room) count = room;
    if (short_reads && count > 1) count = 1 + (reads * 7919) % count;
    ++reads;
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(file[at + i]);
    at += count;
    return count;
  };

  std::vector<std::string> lines;
  // Exact size, so that a write past the line buffer is caught.
  std::unique_ptr<char[]> line(new char[quelm::kLineBufferBytes]);
  size_t stored = 0;
  while (quelm::ReadLineFromBlocks(&block, read, line.get(), &stored)) {
    Check(stored <= quelm::kMaxLineBytes && line[stored] == 0);
    lines.emplace_back(line.get(), stored);
    Check(lines.size() <= expected.size());
  }
  Check(stored == 0 && line[0] == 0);
  Check(!quelm::ReadLineFromBlocks(&block, read, line.get(), &stored));
  Check(lines == expected);
  return 0;
}
