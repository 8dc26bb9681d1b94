#include "setup/error_box.h"

#include "resources/resource_ids.h"

namespace {

// Buffer sizes in UTF-16 units, the terminating zero included.
constexpr int kCaptionSize = 256;
constexpr int kTemplateSize = 256;
constexpr DWORD kMessageSize = 1024;

// LoadString from the stub's own module; the system picks the language table
// for the running thread. 0 when the string is missing.
int LoadText(UINT id, wchar_t* buffer, int size) {
  return ::LoadStringW(::GetModuleHandleW(nullptr), id, buffer, size);
}

}  // namespace

HWND CreateAnchorWindow() {
  // A pop-up with CW_USEDEFAULT for position and size comes out with zero
  // width and height at the screen origin.
  HWND window = ::CreateWindowExW(WS_EX_TOOLWINDOW, L"STATIC", nullptr, WS_POPUP | WS_VISIBLE,
                                  CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                  nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
  if (!window) return nullptr;

  // Centre it in the work area (it has no owner), kept inside the work area.
  RECT area = {};
  RECT bounds = {};
  if (::SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0) && ::GetWindowRect(window, &bounds)) {
    const LONG w = bounds.right - bounds.left;
    const LONG h = bounds.bottom - bounds.top;
    LONG x = (area.left + area.right) / 2 - w / 2;
    LONG y = (area.top + area.bottom) / 2 - h / 2;
    if (x < area.left) {
      x = area.left;
    } else if (x + w > area.right) {
      x = area.right - w;
    }
    if (y < area.top) {
      y = area.top;
    } else if (y + h > area.bottom) {
      y = area.bottom - h;
    }
    ::SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  ::SetForegroundWindow(window);
  return window;
}

void ShowErrorBox(DWORD code) {
  wchar_t caption[kCaptionSize] = {};
  wchar_t message_template[kTemplateSize] = {};
  if (LoadText(IDS_PRODUCT_NAME, caption, kCaptionSize) == 0 ||
      LoadText(IDS_INSTALL_FAILED, message_template, kTemplateSize) == 0) {
    return;
  }
  // "%1!x!" takes the code from the argument array as an unsigned hex number.
  DWORD_PTR arguments[1] = {code};
  wchar_t message[kMessageSize] = {};
  if (::FormatMessageW(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY,
                       message_template, 0, 0, message, kMessageSize,
                       reinterpret_cast<va_list*>(arguments)) == 0) {
    return;
  }
  ::MessageBoxW(nullptr, message, caption, MB_OK);
}

bool ShowUnsupportedWindowsBox() {
  wchar_t caption[kCaptionSize] = {};
  wchar_t text[kTemplateSize] = {};
  if (LoadText(IDS_PRODUCT_NAME, caption, kCaptionSize) == 0 ||
      LoadText(IDS_OS_NOT_SUPPORTED, text, kTemplateSize) == 0) {
    return false;
  }
  ::MessageBoxW(nullptr, text, caption, MB_ICONERROR);
  return true;
}
