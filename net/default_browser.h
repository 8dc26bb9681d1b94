// Which browser the user of the calling thread has chosen as the default: the
// start-up asks it once, while it impersonates the logged-on user, to decide
// whether the Firefox proxy detector is worth adding.
#ifndef ZORVAN_NET_DEFAULT_BROWSER_H_
#define ZORVAN_NET_DEFAULT_BROWSER_H_

#include <windows.h>

#include <string>

namespace quelm {

// The value 1 is not used.
enum BrowserType {
  BROWSER_UNKNOWN = 0,  // any other browser, or none found
  BROWSER_IE = 2,
  BROWSER_FIREFOX = 3,
};

// The default value of "SOFTWARE\Clients\StartMenuInternet" under the root key
// of the user the thread runs as; when that is missing or empty, the
// machine-wide one; when that is too, "IEXPLORE.EXE". Always S_OK.
HRESULT GetDefaultBrowserName(std::wstring* name);

// The default browser's name compared without regard to case with
// "IEXPLORE.EXE" and "FIREFOX.EXE"; any other name is BROWSER_UNKNOWN.
HRESULT GetDefaultBrowserType(BrowserType* type);

}  // namespace quelm

#endif  // ZORVAN_NET_DEFAULT_BROWSER_H_
