// Text in the thread's ANSI code page turned into UTF-16, for the two readers
// of outside bytes that hand them on as wide text (the tag in the program's
// own image, prefs.js lines); and wide text as a program that reads its
// command line in an ANSI code page sees it.
#ifndef ZORVAN_BASE_ANSI_TEXT_H_
#define ZORVAN_BASE_ANSI_TEXT_H_

#include <string>

// Converts the NUL-terminated `bytes` with CP_THREAD_ACP. On success *text is
// the converted text and true is returned; on failure *text is unchanged.
bool ThreadAnsiToWide(const char* bytes, std::wstring* text);

// `text` converted to `code_page` (CP_ACP for the system's) the way the
// system converts a command line for a program that reads it in that code
// page (GetCommandLineA, the C runtime's narrow arguments): with best fit, so
// that U+FF02 becomes '"' in code page 1252. Then back to UTF-16, so that the
// caller can compare it unit by unit. Empty when a conversion fails.
std::wstring AnsiView(unsigned code_page, const std::wstring& text);

#endif  // ZORVAN_BASE_ANSI_TEXT_H_
