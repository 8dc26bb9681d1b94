// The byte side of reading Firefox's prefs.js: splitting blocks of the file
// into lines, and picking the six proxy preferences out of a line. Free of
// <windows.h>: the file reading and the conversion from the ANSI code page
// come from the platform layer, so the build machine can fuzz both.
#ifndef ZORVAN_NET_PREFS_PARSER_H_
#define ZORVAN_NET_PREFS_PARSER_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace quelm {

constexpr size_t kLineBlockBytes = 65536;  // one read from the file
constexpr size_t kMaxLineBytes = 1023;     // longer lines are cut
constexpr size_t kLineBufferBytes = kMaxLineBytes + 1;

// Turns a NUL-terminated line from the thread's ANSI code page into UTF-16.
// False when it cannot. Supplied by the platform layer.
bool AnsiToWide(const char* bytes, std::wstring* text);

// Where a line reader stands in the current block.
struct LineBlock {
  uint8_t* bytes = nullptr;
  size_t capacity = 0;
  size_t valid = 0;     // bytes that the last read filled
  size_t position = 0;  // the next unread byte
};

// Reads the next line into `line` (kLineBufferBytes bytes): the bytes up to a
// line feed or carriage return, which ends the line and is not stored; bytes
// beyond kMaxLineBytes are dropped up to the line's end; a NUL follows the
// stored bytes (which may hold NULs of their own). `read` refills the block
// once it is used up: read(bytes, capacity) returns how many bytes came, 0 at
// the end of the file or on a failed read. Returns false when the file ended
// before any byte of a line was stored; *stored (if given) receives how many
// bytes were stored.
template <typename ReadBlock>
bool ReadLineFromBlocks(LineBlock* block, ReadBlock read, char* line, size_t* stored = nullptr) {
  size_t count = 0;
  bool ended = false;
  for (;;) {
    if (block->position >= block->valid) {
      block->valid = read(block->bytes, block->capacity);
      block->position = 0;
      if (block->valid == 0) {
        ended = true;
        break;
      }
    }
    const uint8_t byte = block->bytes[block->position++];
    if (byte == '\n' || byte == '\r') break;
    if (count < kMaxLineBytes) line[count++] = static_cast<char>(byte);
  }
  line[count] = 0;
  if (stored) *stored = count;
  return !(ended && count == 0);
}

// The six patterns, in the order each line is tried: proxy type, auto-config
// URL, HTTP host, HTTP port, SSL host, SSL port. Each is put together from
// their one frame and its preference name (the program carries the frame
// once instead of six times). `pattern` holds kPrefsPatternUnits.
constexpr int kPrefsPatternCount = 6;
constexpr size_t kPrefsPatternUnits = 80;
void BuildPrefsPattern(int index, wchar_t* pattern);

// Matches a prefs.js line against the six patterns in order and stores the
// capture of the first that matches in its output (hosts and the URL with
// their double quotes); the other outputs keep their values.
void ParsePrefsLine(const char* line, std::wstring* type, std::wstring* auto_config_url,
                    std::wstring* http_host, std::wstring* http_port, std::wstring* ssl_host,
                    std::wstring* ssl_port);

// Removes one pair of enclosing double quotes from a text longer than one
// character.
void UnquoteString(std::wstring* text);

// A signed base-10 32-bit integer as the C library's wcstol reads it (leading
// white space and a sign allowed); false when nothing was read, when anything
// follows the number, or when it is out of range.
bool StringToDecimalInt(const wchar_t* text, int32_t* value);

}  // namespace quelm

#endif  // ZORVAN_NET_PREFS_PARSER_H_
