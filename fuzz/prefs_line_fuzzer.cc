// libFuzzer entry for ParsePrefsLine (the six patterns over one prefs.js
// line), built on the build machine by scripts/fuzz. The six patterns leave
// no choice to the matcher (each repeat is followed by a character it cannot
// take), so a plain left-to-right reading of the line is a complete reference:
// the output it names, and only that one, must receive exactly its value.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "net/prefs_parser.h"
#include "net/re.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

wchar_t Lower(wchar_t c) {
  quelm::LowerCaseForMatch(&c, 1);
  return c;
}

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

// The preference names in pattern order, and whether the value is quoted.
const wchar_t* const kNames[] = {L"network.proxy.type",     L"network.proxy.autoconfig_url",
                                 L"network.proxy.http",     L"network.proxy.http_port",
                                 L"network.proxy.ssl",      L"network.proxy.ssl_port"};
const bool kQuoted[] = {false, true, true, false, true, false};

// Reads `\b* user_pref \b* ( \b* "NAME" \b* , \b* VALUE )`: the pattern index
// and the value, or -1.
int ReadLine(const std::wstring& text, std::wstring* value) {
  std::wstring lower;
  for (wchar_t c : text) lower += Lower(c);
  size_t p = 0;
  auto blanks = [&] { while (p < lower.size() && IsBlank(lower[p])) ++p; };
  auto literal = [&](const wchar_t* s) {
    const size_t n = std::wcslen(s);
    if (lower.compare(p, n, s) != 0) return false;
    p += n;
    return true;
  };
  blanks();
  if (!literal(L"user_pref")) return -1;
  blanks();
  if (!literal(L"(")) return -1;
  blanks();
  if (!literal(L"\"")) return -1;
  const size_t name_end = lower.find(L'"', p);
  if (name_end == std::wstring::npos) return -1;
  const std::wstring name = lower.substr(p, name_end - p);
  p = name_end + 1;
  int index = -1;
  for (int i = 0; i < quelm::kPrefsPatternCount; ++i) {
    if (name == kNames[i]) index = i;
  }
  if (index < 0) return -1;
  blanks();
  if (!literal(L",")) return -1;
  blanks();
  const size_t start = p;
  if (kQuoted[index]) {
    if (!literal(L"\"")) return -1;
    const size_t close = lower.find(L'"', p);
    if (close == std::wstring::npos) return -1;
    p = close + 1;
  } else {
    while (p < lower.size() && lower[p] >= L'0' && lower[p] <= L'9') ++p;
    if (p == start) return -1;
  }
  if (!literal(L")")) return -1;
  *value = text.substr(start, p - 1 - start);
  return index;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A line as the line reader hands it out: at most 1023 bytes and a NUL, in
  // an exact-size buffer so that a read past it is caught.
  const size_t length = size < quelm::kMaxLineBytes ? size : quelm::kMaxLineBytes;
  std::vector<char> line(data, data + length);
  line.push_back(0);

  const std::wstring unset = L"\x1unset";
  std::wstring outputs[quelm::kPrefsPatternCount];
  for (std::wstring& output : outputs) output = unset;
  quelm::ParsePrefsLine(line.data(), &outputs[0], &outputs[1], &outputs[2], &outputs[3],
                        &outputs[4], &outputs[5]);

  std::wstring text;
  Check(quelm::AnsiToWide(line.data(), &text));
  std::wstring value;
  const int expected = ReadLine(text, &value);
  for (int i = 0; i < quelm::kPrefsPatternCount; ++i) {
    Check(outputs[i] == (i == expected ? value : unset));
  }
  return 0;
}
