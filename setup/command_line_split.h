// Splitting the stub's command line into raw tokens, and writing a text as one
// argument of another program's command line. Free of <windows.h> so that the
// build machine can fuzz them.
#ifndef ZORVAN_SETUP_COMMAND_LINE_SPLIT_H_
#define ZORVAN_SETUP_COMMAND_LINE_SPLIT_H_

#include <string>
#include <vector>

// Splits on blanks outside double quotes. Quotes and backslashes stay in the
// tokens; a backslash makes the next character ordinary; empty tokens are
// dropped. Tabs do not separate.
std::vector<std::wstring> SplitCommandLine(const wchar_t* command_line);

// Whether text holds a C0 or C1 control character or DEL.
bool HasControlCharacter(const std::wstring& text);

// Whether another program reads text, placed between blanks on its command
// line, as exactly one argument and goes on reading the rest of the line as
// before. Both readers count: CommandLineToArgvW and the C runtime (blanks and
// tabs separate outside double quotes, 2n backslashes before a quote give n
// and the quote groups, 2n + 1 give n and a literal quote, other backslashes
// are literal). They differ on a doubled quote inside quotes, so text with one
// is not counted as one argument, nor is text that ends inside quotes (it
// would take in what follows it) or empty text.
bool IsOneArgument(const std::wstring& text);

// Writes text in double quotes as exactly one argument of another program's
// command line, by the rules above, whose value is text itself: each inner
// quote becomes \", and each run of backslashes before an inner quote or the
// closing quote is doubled. Control characters are copied like any other.
void QuoteArgument(std::wstring* text);

#endif  // ZORVAN_SETUP_COMMAND_LINE_SPLIT_H_
