// The network start-up: decides whose network settings apply, opens the
// process-wide WinHTTP session and registers the proxy detectors in their
// fixed order. The failure ping runs it before it builds its request.
#ifndef ZORVAN_NET_NETWORK_STARTUP_H_
#define ZORVAN_NET_NETWORK_STARTUP_H_

#include <windows.h>

namespace quelm {

// Sets up NetworkConfig::Instance(). When the process runs as LocalSystem the
// logged-on user's token becomes the session token (none found: the process's
// own identity) and the detectors are made while impersonating it. S_OK after
// a successful start-up, S_FALSE when the configuration was already set up,
// otherwise the error of the failing step (nothing is set up then, and a later
// call tries again).
HRESULT InitializeNetworkConfig();

}  // namespace quelm

#endif  // ZORVAN_NET_NETWORK_STARTUP_H_
