// libFuzzer entry for the pattern matcher, built on the build machine by
// scripts/fuzz. Two kinds of input, chosen by the first byte:
// - a pattern made of the syntax's own pieces and a short text over a small
//   alphabet: the matcher must agree, in the match and in every capture, with
//   a reference that follows the matching rules word for word (recursion over
//   the pattern text, greedy repeats giving back one at a time);
// - any pattern text and any input: whatever it answers must be consistent
//   (captures lie in the input, outputs untouched on no match, more outputs
//   than groups is no match).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "net/re.h"

namespace {

using quelm::AtlRE;
using quelm::RE;

constexpr size_t kNone = static_cast<size_t>(-1);

wchar_t Lower(wchar_t c) {
  wchar_t text[1] = {c};
  if (c > 0x7F) {
    quelm::LowerCaseForMatch(text, 1);
  } else if (c >= L'A' && c <= L'Z') {
    text[0] = static_cast<wchar_t>(c + 0x20);
  }
  return text[0];
}

bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }
bool IsLetter(wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); }

// The syntax table read directly. Only for patterns that the matcher
// accepted, and only for short ones: it tries every split of every repeat.
class Reference {
 public:
  Reference(const std::wstring& pattern, const std::wstring& text) : text_(text) {
    for (wchar_t c : pattern) pattern_.push_back(Lower(c));
    for (wchar_t& c : text_) c = Lower(c);
    size_t start = 0;
    if (!pattern_.empty() && pattern_[0] == L'^') start = 1;
    std::vector<size_t> open;
    group_of_.assign(pattern_.size(), kNone);
    for (size_t k = start; k < pattern_.size(); ++k) {
      if (pattern_[k] == L'\\') {
        ++k;
      } else if (pattern_[k] == L'{') {
        group_of_[k] = groups_++;
        open.push_back(k);
      } else if (pattern_[k] == L'}') {
        group_of_[k] = group_of_[open.back()];
        open.pop_back();
      }
    }
    bounds_.assign(2 * groups_, kNone);
    first_item_ = start;
  }

  bool Match(std::vector<std::wstring>* captures, const std::wstring& original) {
    const size_t last = first_item_ == 1 ? 0 : text_.size();
    for (size_t s = 0; s <= last; ++s) {
      if (From(first_item_, s)) {
        for (size_t g = 0; g < groups_; ++g) {
          captures->push_back(original.substr(bounds_[2 * g], bounds_[2 * g + 1] - bounds_[2 * g]));
        }
        return true;
      }
    }
    return false;
  }

  size_t groups() const { return groups_; }

 private:
  // One occurrence of the item that starts at pattern index k, from text
  // position p: the position after it, or kNone.
  size_t Step(size_t k, size_t p) const {
    if (p >= text_.size()) return kNone;
    const wchar_t c = text_[p];
    if (pattern_[k] != L'\\') return c == pattern_[k] ? p + 1 : kNone;
    const wchar_t a = pattern_[k + 1];
    bool ok = false;
    switch (a) {
      case L'b': ok = c == L' ' || c == L'\t'; break;
      case L'd': case L'z': ok = IsDigit(c); break;
      case L'a': ok = IsDigit(c) || IsLetter(c); break;
      case L'c': case L'w': ok = IsLetter(c); break;
      case L'h': ok = IsDigit(c) || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F'); break;
      case L'q':
        if (c != L'"') return kNone;
        for (size_t e = p + 1; e < text_.size(); ++e) {
          if (text_[e] == L'"') return e + 1;
        }
        return kNone;
      default: ok = c == a;
    }
    return ok ? p + 1 : kNone;
  }

  bool From(size_t k, size_t p) {
    if (k == pattern_.size()) return true;
    const wchar_t c = pattern_[k];
    if (c == L'{' || c == L'}') {
      const size_t slot = 2 * group_of_[k] + (c == L'}');
      const size_t saved = bounds_[slot];
      bounds_[slot] = p;
      if (From(k + 1, p)) return true;
      bounds_[slot] = saved;
      return false;
    }
    size_t next = k + (c == L'\\' ? 2 : 1);
    size_t least = 1, most = 1;
    if (c == L'\\' && (pattern_[k + 1] == L'w' || pattern_[k + 1] == L'z')) most = kNone;
    if (next < pattern_.size() && pattern_[next] == L'*') {
      least = 0, most = kNone, ++next;
    } else if (next < pattern_.size() && pattern_[next] == L'+') {
      most = kNone, ++next;
    }
    std::vector<size_t> ends = {p};
    while (ends.size() - 1 < most) {
      const size_t q = Step(k, ends.back());
      if (q == kNone) break;
      ends.push_back(q);
    }
    for (size_t n = ends.size(); n-- > least;) {
      if (From(next, ends[n])) return true;
    }
    return false;
  }

  std::wstring pattern_;
  std::wstring text_;
  std::vector<size_t> group_of_;
  std::vector<size_t> bounds_;
  size_t groups_ = 0;
  size_t first_item_ = 0;
};

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

// Runs the matcher with as many outputs as groups, checks what must hold of
// any answer, and returns the answer with the captures.
bool MatchAndCheck(const AtlRE& re, const std::wstring& text, std::vector<std::wstring>* captures) {
  const int groups = re.group_count();
  std::vector<std::wstring> outputs(groups + 1, L"\x1unset");
  std::vector<std::wstring*> pointers;
  for (std::wstring& output : outputs) pointers.push_back(&output);
  // More outputs than groups: no match, nothing written.
  Check(!re.DoMatch(text.c_str(), pointers.data(), groups + 1));
  for (const std::wstring& output : outputs) Check(output == L"\x1unset");
  const bool matched = re.DoMatch(text.c_str(), pointers.data(), groups);
  Check(matched == RE::PartialMatch(text.c_str(), re));
  for (int g = 0; g < groups; ++g) {
    if (!matched) {
      Check(outputs[g] == L"\x1unset");
    } else {
      Check(text.find(outputs[g]) != std::wstring::npos);
      captures->push_back(outputs[g]);
    }
  }
  Check(outputs[groups] == L"\x1unset");
  Check(!re.DoMatch(nullptr, pointers.data(), 0));
  return matched;
}

const wchar_t* const kPieces[] = {L"\\b", L"\\d", L"\\q", L"a", L"B", L"\"", L" ", L"\\(",
                                  L"(", L"\\a", L"\\c", L"\\h", L"\\w", L"\\z", L"1", L"\\\\",
                                  L"{", L"}"};
constexpr size_t kPieceCount = sizeof(kPieces) / sizeof(kPieces[0]);
// Each class's members and near misses: blanks and other white space, digits,
// hexadecimal and other letters in both cases, quotes, letters outside ASCII.
const wchar_t kAlphabet[] = {L'a', L'A', L'b', L'B', L'"', L'\'', L' ', L'\t', L'1', L'0', L'(',  L'f',
                             L'F', L'g', L'Z', L'9', L'\\', L'\r', L'\n', L'_', 0xA0, 0xC4, 0xE4, 0x130};
constexpr size_t kAlphabetSize = sizeof(kAlphabet) / sizeof(kAlphabet[0]);

void BuiltPatternAgainstReference(const uint8_t* data, size_t size) {
  std::wstring pattern = (data[0] & 1) ? L"^" : L"";
  size_t i = 1, depth = 0, pieces = 0;
  for (; i < size && data[i] != 0xFF && pieces < 8; ++i, ++pieces) {
    const wchar_t* piece = kPieces[data[i] % kPieceCount];
    if (piece[0] == L'}' && depth == 0) continue;
    pattern += piece;
    if (piece[0] == L'{') {
      ++depth;
    } else if (piece[0] == L'}') {
      --depth;
    } else {
      const int repeat = (data[i] / kPieceCount) % 3;
      if (repeat == 1) pattern += L'*';
      if (repeat == 2) pattern += L'+';
    }
  }
  while (depth-- > 0) pattern += L'}';
  std::wstring text;
  for (++i; i < size && text.size() < 12; ++i) text += kAlphabet[data[i] % kAlphabetSize];

  const AtlRE re(pattern.c_str());
  Check(re.valid());
  std::vector<std::wstring> captures;
  const bool matched = MatchAndCheck(re, text, &captures);
  Reference reference(pattern, text);
  Check(static_cast<size_t>(re.group_count()) == reference.groups());
  std::vector<std::wstring> expected;
  Check(matched == reference.Match(&expected, text));
  Check(captures == expected);
}

void AnyPattern(const uint8_t* data, size_t size) {
  size_t length = data[0] % 32;
  if (length > size - 1) length = size - 1;
  std::wstring pattern, text;
  // Bytes from 0x80 stand for characters outside ASCII.
  for (size_t i = 1; i <= length; ++i) pattern += static_cast<wchar_t>(data[i] ? data[i] : 1);
  for (size_t i = length + 1; i < size; ++i) text += static_cast<wchar_t>(data[i] ? data[i] : 1);
  const AtlRE re(pattern.c_str());
  std::vector<std::wstring> captures;
  const bool matched = MatchAndCheck(re, text, &captures);
  if (!re.valid()) Check(!matched);
  if (re.valid() && text.size() <= 10 && pattern.size() <= 12) {
    Reference reference(pattern, text);
    std::vector<std::wstring> expected;
    Check(matched == reference.Match(&expected, text));
    Check(captures == expected);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  if (data[0] & 0x80) {
    BuiltPatternAgainstReference(data, size);
  } else {
    AnyPattern(data, size);
  }
  return 0;
}
