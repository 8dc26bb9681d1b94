// Splitting the stub's command line into raw tokens, and the check that a text
// is one plain argument on another program's command line. Free of
// <windows.h> so that the build machine can fuzz both.
#ifndef ZORVAN_SETUP_COMMAND_LINE_SPLIT_H_
#define ZORVAN_SETUP_COMMAND_LINE_SPLIT_H_

#include <string>
#include <vector>

// Splits on blanks outside double quotes. Quotes and backslashes stay in the
// tokens; a backslash makes the next character ordinary; empty tokens are
// dropped. Tabs do not separate.
std::vector<std::wstring> SplitCommandLine(const wchar_t* command_line);

// Whether text is one plain argument however the receiving program splits its
// command line: not empty, and free of blanks, tabs, double quotes and control
// characters. CommandLineToArgvW and the C runtime separate at blanks and tabs
// and treat quotes (and backslashes before them) specially, unlike the split
// above; text without any of these is one argument under every rule, and its
// backslashes are literal.
bool IsPlainArgument(const std::wstring& text);

#endif  // ZORVAN_SETUP_COMMAND_LINE_SPLIT_H_
