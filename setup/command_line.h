// The stub's command line: the switch walk and the decoding of an escaped tag.
// The split into raw tokens and the quoting of one argument live in
// command_line_split.h, free of <windows.h>; this header brings them along.
#ifndef ZORVAN_SETUP_COMMAND_LINE_H_
#define ZORVAN_SETUP_COMMAND_LINE_H_

#include <windows.h>

#include <string>
#include <vector>

#include "setup/command_line_split.h"

// Whether text begins with prefix, one UTF-16 unit at a time, optionally
// ignoring case. An empty prefix matches every text.
bool StartsWith(const wchar_t* text, const wchar_t* prefix, bool ignore_case);

// Lower case of one UTF-16 unit: A-Z below 0x80, the system's rule above.
wchar_t ToLowerChar(wchar_t c);

// The marker at the start of a tag whose rest is URL-escaped.
extern const wchar_t kEscapedTagMarker[];

// Replaces a tag that begins with the marker by its URL-unescaped rest. When
// the unescaped text does not fit 2085 units the tag is left as it was and a
// failure is returned.
HRESULT UnescapeTag(std::wstring* tag);

// Two flag switches as the programs' command lines pass them on, a blank in
// front; the stub's own switches are the same without it. One text each
// serves both.
extern const wchar_t kHiddenSwitch[];     // " -hidden"
extern const wchar_t kMinimumUiSwitch[];  // " -minimum_ui"

// The flags and the tag that the switches set.
struct Switches {
  bool hidden = false;
  bool minimum_ui = false;
  bool au = false;
  std::wstring tag;
};

// Walks the tokens in order and applies each switch to *switches. Stops at the
// first token that is no switch and returns false; flags set before it stay.
bool ApplySwitches(const std::vector<std::wstring>& tokens, Switches* switches);

#endif  // ZORVAN_SETUP_COMMAND_LINE_H_
