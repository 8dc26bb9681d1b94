// The platform's side of the text handling that the matcher and the prefs.js
// parser leave out of their cores: lower-casing and the ANSI code page.
#include <windows.h>

#include "base/ansi_text.h"
#include "net/prefs_parser.h"
#include "net/re.h"

namespace quelm {

void LowerCaseForMatch(wchar_t* text, size_t length) {
  // CharLowerBuff maps each character to one character, so the positions of
  // captures in the lower-cased copy stay those of the input.
  while (length > 0) {
    const DWORD chunk = length > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<DWORD>(length);
    ::CharLowerBuffW(text, chunk);
    text += chunk;
    length -= chunk;
  }
}

bool AnsiToWide(const char* bytes, std::wstring* text) { return ThreadAnsiToWide(bytes, text); }

}  // namespace quelm
