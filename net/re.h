// The small pattern matcher that picks proxy preferences out of prefs.js
// lines. Free of <windows.h>: only the lower-casing of text that is not plain
// ASCII comes from the platform (LowerCaseForMatch), so the build machine can
// fuzz the matcher with a lower-casing of its own.
//
// Syntax, always matched without regard to case:
//   ^ (first character only)  the match starts at the first character; else
//                             every start position is tried in turn
//   \b  a blank: space or TAB          \d  a decimal digit
//   \q  a double-quoted string: ", any run without ", "
//   \a  a letter or digit (ASCII)      \c  a letter (ASCII)
//   \h  a hexadecimal digit            \w  a run of letters (\c+)
//   \z  a run of digits (\d+)
//   \ and a character that is neither letter nor digit: that character
//   X*  X zero or more times, X+  one or more times: greedy, giving back one
//       at a time when the rest fails
//   {...}  a capture group, numbered from 0 by its opening brace
//   any other character: itself
// A pattern that breaks these rules (an unknown abbreviation such as \n, a
// trailing backslash, unbalanced braces, * or + after a group, after another
// repeat or at the start) compiles to a pattern that matches nothing.
//
// Each state (pattern item, text position) is tried at most once per match,
// so a match costs at most items x (length + 1) steps, however the repeats
// could be split up.
#ifndef ZORVAN_NET_RE_H_
#define ZORVAN_NET_RE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace quelm {

// Lower-cases `length` characters of `text` in place without changing their
// number. Supplied by the platform layer: the Windows build uses the system's
// lower-casing; the build machine's fuzzers supply their own.
void LowerCaseForMatch(wchar_t* text, size_t length);

class RE {
 public:
  // True when the pattern matches `input` and has at least `count` capture
  // groups; then *outputs[i] receives the text of group i for i < count. A
  // null input gives false. On false the outputs are left as they were. The
  // match need not reach the end of the input.
  virtual bool DoMatch(const wchar_t* input, std::wstring* const* outputs,
                       int count) const = 0;

  // DoMatch with one output when `capture` is given, else with none.
  static bool PartialMatch(const wchar_t* input, const RE& re,
                           std::wstring* capture = nullptr);

 protected:
  ~RE() = default;
};

class AtlRE : public RE {
 public:
  // Compiles `pattern` once, for matching without regard to case.
  explicit AtlRE(const wchar_t* pattern);
  AtlRE(const AtlRE&) = delete;
  AtlRE& operator=(const AtlRE&) = delete;

  bool DoMatch(const wchar_t* input, std::wstring* const* outputs,
               int count) const override;

  // Whether the pattern compiled; one that did not matches nothing.
  bool valid() const { return valid_; }
  int group_count() const { return groups_; }

 private:
  struct Item {
    uint8_t kind;
    bool star;       // zero or more times
    uint16_t number;  // a brace: its group; a repeated item: its row of tried states
    uint16_t outer;  // an opening brace: the item of the brace around it
    wchar_t ch;      // a literal character, lower-cased
  };

  bool Compile(const wchar_t* pattern);
  bool Search(const wchar_t* text, size_t length, size_t* bounds) const;

  std::unique_ptr<Item[]> items_;
  size_t item_count_ = 0;
  size_t repeats_ = 0;  // items with star set
  int groups_ = 0;
  bool anchored_ = false;
  bool valid_ = false;
};

}  // namespace quelm

#endif  // ZORVAN_NET_RE_H_
