// The stub's only windows: the zero-size foreground anchor window and the two
// localized message boxes, whose texts come from the stub's string table.
#ifndef ZORVAN_SETUP_ERROR_BOX_H_
#define ZORVAN_SETUP_ERROR_BOX_H_

#include <windows.h>

// Creates the invisible anchor window, centred in the work area, and makes it
// the foreground window. Returns null when it could not be created.
HWND CreateAnchorWindow();

// Shows the install-failed box with the code in hexadecimal and returns when
// the user has closed it; returns at once, showing nothing, when a text cannot
// be loaded or formatted.
void ShowErrorBox(DWORD code);

// Shows the unsupported-Windows box (with the error icon) and returns true once
// the user has closed it; returns false, showing nothing, when a text cannot be
// loaded (the last error then says why).
bool ShowUnsupportedWindowsBox();

#endif  // ZORVAN_SETUP_ERROR_BOX_H_
