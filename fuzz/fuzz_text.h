// Turns fuzzer bytes into UTF-16 text for the command-line targets. Each byte
// is one unit (so that blanks, tabs, quotes and backslashes, the characters
// that matter here, stay one mutation away, and 0x80-0x9F give the C1
// controls); the byte 0xFF takes the next two bytes as one little-endian unit,
// which reaches the rest of the UTF-16 range. A zero unit ends the text, as it
// ends a command line.
#ifndef ZORVAN_FUZZ_FUZZ_TEXT_H_
#define ZORVAN_FUZZ_FUZZ_TEXT_H_

#include <cstddef>
#include <cstdint>
#include <string>

inline std::wstring FuzzText(const uint8_t* data, size_t size) {
  std::wstring text;
  for (size_t i = 0; i < size; ++i) {
    wchar_t unit = data[i];
    if (data[i] == 0xFF) {
      if (size - i < 3) break;
      unit = static_cast<wchar_t>(data[i + 1] | data[i + 2] << 8);
      i += 2;
    }
    if (unit == 0) break;
    text += unit;
  }
  return text;
}

#endif  // ZORVAN_FUZZ_FUZZ_TEXT_H_
