// The stub's only windows: the zero-size foreground anchor window and the
// localized message boxes.
#ifndef ZORVAN_SETUP_ERROR_BOX_H_
#define ZORVAN_SETUP_ERROR_BOX_H_

#include <windows.h>

// Creates the invisible anchor window, centred in the work area, and makes it
// the foreground window. Returns null when it could not be created.
HWND CreateAnchorWindow();

#endif  // ZORVAN_SETUP_ERROR_BOX_H_
