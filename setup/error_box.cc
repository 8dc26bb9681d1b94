#include "setup/error_box.h"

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
