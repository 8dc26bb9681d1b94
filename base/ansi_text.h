// Text in the thread's ANSI code page turned into UTF-16, for the two readers
// of outside bytes that hand them on as wide text (the tag in the program's
// own image, prefs.js lines).
#ifndef ZORVAN_BASE_ANSI_TEXT_H_
#define ZORVAN_BASE_ANSI_TEXT_H_

#include <string>

// Converts the NUL-terminated `bytes` with CP_THREAD_ACP. On success *text is
// the converted text and true is returned; on failure *text is unchanged.
bool ThreadAnsiToWide(const char* bytes, std::wstring* text);

#endif  // ZORVAN_BASE_ANSI_TEXT_H_
