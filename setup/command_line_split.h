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

// Whether a program that reads its command line in an ANSI code page could
// split text otherwise than one that reads it in UTF-16. `ansi_view` is text
// converted to that code page and back, as the system converts a command line
// for such a program (best fit: U+FF02 becomes a double quote in code page
// 1252, U+00A5 a backslash in 932 and U+20A9 one in 949). `quoted`: whether
// text is written in quotes (QuoteArgument), its closing quote right after
// its last character. True when the view has another length, or differs from
// text at a double quote, blank or tab (in either of them), or at a backslash
// (in either) in a run of backslashes that a quote ends: an inner quote or,
// for quoted text, the closing quote. A backslash that no quote follows is
// literal for both readers: price=<U+00A5>100 splits alike in 932.
bool AnsiViewSplitsOtherwise(const std::wstring& text, const std::wstring& ansi_view,
                             bool quoted);

// Makes *tag one argument of the programs' command lines, as its writer
// meant it: unchanged when it is one argument already (IsOneArgument), else
// quoted (QuoteArgument). Returns false, leaving *tag as it was, when the
// programs that read their lines in the ANSI code page would split it, as
// written, otherwise (AnsiViewSplitsOtherwise with `ansi_view`, the view of
// *tag, and whether it is quoted): no writing of it is one argument for them.
bool MakeTagArgument(const std::wstring& ansi_view, std::wstring* tag);

#endif  // ZORVAN_SETUP_COMMAND_LINE_SPLIT_H_
