// The text handling that the platform layer supplies on Windows, for the
// matcher and the prefs.js parser built on the build machine (fuzzers and the
// matcher benchmark): bytes are read as Latin-1, and lower-casing covers ASCII
// and Latin-1 letters, so that text outside ASCII takes the platform's path.
#include "net/prefs_parser.h"
#include "net/re.h"

namespace quelm {

void LowerCaseForMatch(wchar_t* text, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    const wchar_t c = text[i];
    if ((c >= L'A' && c <= L'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) {
      text[i] = static_cast<wchar_t>(c + 0x20);
    }
  }
}

bool AnsiToWide(const char* bytes, std::wstring* text) {
  text->clear();
  for (; *bytes; ++bytes) text->push_back(static_cast<wchar_t>(static_cast<unsigned char>(*bytes)));
  return true;
}

}  // namespace quelm
