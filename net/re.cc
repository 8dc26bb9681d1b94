#include "net/re.h"

#include <cwchar>

namespace quelm {

namespace {

enum Kind : uint8_t { kChar, kBlank, kDigit, kAlnum, kLetter, kHex, kQuoted, kOpen, kClose };

constexpr size_t kNoMatch = static_cast<size_t>(-1);
constexpr uint16_t kNoBrace = 0xFFFF;

bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }
bool IsLetter(wchar_t c) { return (c | 0x20) >= L'a' && (c | 0x20) <= L'z'; }

// Pattern and input are compared in lower case: ASCII text directly, anything
// else through the platform's lower-casing of the whole text.
void LowerCase(wchar_t* text, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    if (static_cast<uint32_t>(text[i]) > 0x7F) {
      LowerCaseForMatch(text, length);
      return;
    }
  }
  for (size_t i = 0; i < length; ++i) {
    if (text[i] >= L'A' && text[i] <= L'Z') text[i] = static_cast<wchar_t>(text[i] | 0x20);
  }
}

std::unique_ptr<wchar_t[]> LowerCaseCopy(const wchar_t* text, size_t length) {
  std::unique_ptr<wchar_t[]> copy(new wchar_t[length + 1]);
  for (size_t i = 0; i < length; ++i) copy[i] = text[i];
  copy[length] = 0;
  LowerCase(copy.get(), length);
  return copy;
}

}  // namespace

bool RE::PartialMatch(const wchar_t* input, const RE& re, std::wstring* capture) {
  std::wstring* const outputs[1] = {capture};
  return re.DoMatch(input, outputs, capture ? 1 : 0);
}

AtlRE::AtlRE(const wchar_t* pattern) { valid_ = pattern && Compile(pattern); }

bool AtlRE::Compile(const wchar_t* pattern) {
  const size_t length = std::wcslen(pattern);
  if (length >= kNoBrace) return false;  // item numbers are 16-bit
  std::unique_ptr<wchar_t[]> lowered = LowerCaseCopy(pattern, length);
  const wchar_t* p = lowered.get();
  // Every item takes at least one pattern character, except that \w and \z
  // take two characters for their two items.
  items_.reset(new Item[length + 1]);
  size_t n = 0;
  uint16_t open = kNoBrace;  // the innermost brace not yet closed
  size_t i = 0;
  if (p[0] == L'^') {
    anchored_ = true;
    i = 1;
  }
  while (i < length) {
    Item item = {kChar, false, 0, kNoBrace, p[i++]};
    bool one_or_more = false;
    if (item.ch == L'{') {
      item.kind = kOpen;
      item.number = static_cast<uint16_t>(groups_++);
      item.outer = open;
      open = static_cast<uint16_t>(n);
      items_[n++] = item;
      continue;
    }
    if (item.ch == L'}') {
      if (open == kNoBrace) return false;
      item.kind = kClose;
      item.number = items_[open].number;
      open = items_[open].outer;
      items_[n++] = item;
      continue;
    }
    if (item.ch == L'*' || item.ch == L'+') return false;  // nothing to repeat
    if (item.ch == L'\\') {
      if (i == length) return false;
      item.ch = p[i++];
      if (IsLetter(item.ch) || IsDigit(item.ch)) {
        switch (item.ch) {
          case L'b': item.kind = kBlank; break;
          case L'd': item.kind = kDigit; break;
          case L'q': item.kind = kQuoted; break;
          case L'a': item.kind = kAlnum; break;
          case L'c': item.kind = kLetter; break;
          case L'h': item.kind = kHex; break;
          case L'w': item.kind = kLetter; one_or_more = true; break;
          case L'z': item.kind = kDigit; one_or_more = true; break;
          default: return false;
        }
      }
    }
    const wchar_t next = i < length ? p[i] : 0;
    const bool star = next == L'*';
    if (next == L'+' || (one_or_more && !star)) items_[n++] = item;  // once, then repeated
    if (star || next == L'+' || one_or_more) {
      if (star || next == L'+') ++i;
      item.star = true;
      item.number = static_cast<uint16_t>(repeats_++);
    }
    items_[n++] = item;
  }
  item_count_ = n;
  return open == kNoBrace;
}

// A depth-first search in the order of greedy repeats with give-back: at a
// repeat it goes on taking characters and keeps "the rest of the pattern from
// here" as the alternative to come back to. Between repeats the way through
// the pattern is fixed, so every state follows from one repeat state (or the
// start); a repeat state reached a second time already failed (states are
// never revisited while still being tried, since every step consumes a
// character or moves on in the pattern), so it is cut, and no state is tried
// twice.
bool AtlRE::Search(const wchar_t* text, size_t length, size_t* bounds) const {
  if (length >= UINT32_MAX) return false;  // positions are kept in 32 bits
  const size_t width = length + 1;
  const size_t states = repeats_ * width;
  std::unique_ptr<uint8_t[]> tried(new uint8_t[states / 8 + 1]());
  // Alternatives are kept only where a repeat took a character, and the
  // positions of those kept at one time grow from the bottom of the stack up,
  // so there are never more than there are characters.
  struct State {
    uint32_t item, pos;
  };
  std::unique_ptr<State[]> stack(new State[width]);
  const size_t last_start = anchored_ ? 0 : length;
  for (size_t start = 0; start <= last_start; ++start) {
    size_t top = 0;
    stack[top++] = {0, static_cast<uint32_t>(start)};
    while (top > 0) {
      const State state = stack[--top];
      size_t i = state.item;
      size_t p = state.pos;
      for (;;) {
        if (i == item_count_) return true;
        const Item& item = items_[i];
        if (item.star) {
          const size_t bit = item.number * width + p;
          if (tried[bit / 8] & (1u << (bit % 8))) break;
          tried[bit / 8] |= static_cast<uint8_t>(1u << (bit % 8));
        }
        if (item.kind == kOpen || item.kind == kClose) {
          bounds[2 * item.number + (item.kind == kClose)] = p;
          ++i;
          continue;
        }
        size_t q = kNoMatch;
        if (p < length) {
          const wchar_t c = text[p];
          bool ok = false;
          switch (item.kind) {
            case kChar: ok = c == item.ch; break;
            case kBlank: ok = c == L' ' || c == L'\t'; break;
            case kDigit: ok = IsDigit(c); break;
            case kAlnum: ok = IsDigit(c) || IsLetter(c); break;
            case kLetter: ok = IsLetter(c); break;
            case kHex: ok = IsDigit(c) || ((c | 0x20) >= L'a' && (c | 0x20) <= L'f'); break;
            case kQuoted:
              if (c == L'"') {
                for (size_t k = p + 1; k < length; ++k) {
                  if (text[k] == L'"') {
                    q = k + 1;
                    break;
                  }
                }
              }
              break;
          }
          if (ok) q = p + 1;
        }
        if (q == kNoMatch) {
          if (!item.star) break;
          ++i;  // the repeat ends here
          continue;
        }
        if (item.star) stack[top++] = {static_cast<uint32_t>(i + 1), static_cast<uint32_t>(p)};
        else ++i;
        p = q;
      }
    }
  }
  return false;
}

bool AtlRE::DoMatch(const wchar_t* input, std::wstring* const* outputs, int count) const {
  if (!input || !valid_ || count < 0 || count > groups_) return false;
  const size_t length = std::wcslen(input);
  std::unique_ptr<wchar_t[]> lowered = LowerCaseCopy(input, length);
  std::unique_ptr<size_t[]> bounds(new size_t[2 * groups_ + 1]);
  if (!Search(lowered.get(), length, bounds.get())) return false;
  for (int g = 0; g < count; ++g) {
    if (outputs[g]) outputs[g]->assign(input + bounds[2 * g], bounds[2 * g + 1] - bounds[2 * g]);
  }
  return true;
}

}  // namespace quelm
