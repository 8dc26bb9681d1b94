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
