// The network start-up with the questions that Wine cannot answer for real
// (running as LocalSystem, the logged-on user's token) and the default-browser
// query passed in, on a configuration of the caller's. The program uses
// InitializeNetworkConfig, which passes the real operations and the
// process-wide configuration; tests pass fakes and fresh configurations.
#ifndef ZORVAN_NET_NETWORK_STARTUP_SEAMS_H_
#define ZORVAN_NET_NETWORK_STARTUP_SEAMS_H_

#include <windows.h>

#include "net/default_browser.h"
#include "net/network_config.h"

namespace quelm {

struct NetworkStartupOps {
  HRESULT (*is_local_system)(bool* is_system);
  // *token is null unless S_OK is returned; the caller owns it.
  HRESULT (*get_logged_on_user_token)(HANDLE* token);
  HRESULT (*get_default_browser_type)(BrowserType* type);
};

HRESULT InitializeNetworkConfigWith(NetworkConfig* config,
                                    const NetworkStartupOps& ops);

}  // namespace quelm

#endif  // ZORVAN_NET_NETWORK_STARTUP_SEAMS_H_
