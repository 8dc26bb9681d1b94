#include "base/ansi_text.h"

#include <windows.h>

#include <memory>

bool ThreadAnsiToWide(const char* bytes, std::wstring* text) {
  const int units = ::MultiByteToWideChar(CP_THREAD_ACP, 0, bytes, -1, nullptr, 0);
  if (units <= 0) return false;
  std::unique_ptr<wchar_t[]> buffer(new wchar_t[units]);
  if (::MultiByteToWideChar(CP_THREAD_ACP, 0, bytes, -1, buffer.get(), units) != units) {
    return false;
  }
  text->assign(buffer.get(), static_cast<size_t>(units) - 1);  // without the terminator
  return true;
}

std::wstring AnsiView(unsigned code_page, const std::wstring& text) {
  std::wstring view;
  const int units = static_cast<int>(text.size());
  // At most 3 bytes a unit (UTF-8 as the ANSI code page), and back at most
  // one unit a byte: one call each way.
  const int room = 3 * units;
  std::unique_ptr<char[]> ansi(new char[room]);
  // Flags 0: best fit on, no default character given, as for command lines.
  const int bytes =
      ::WideCharToMultiByte(code_page, 0, text.data(), units, ansi.get(), room, nullptr, nullptr);
  std::unique_ptr<wchar_t[]> back(new wchar_t[bytes > 0 ? bytes : 1]);
  const int back_units = ::MultiByteToWideChar(code_page, 0, ansi.get(), bytes, back.get(), bytes);
  if (back_units > 0) view.assign(back.get(), static_cast<size_t>(back_units));
  return view;
}
