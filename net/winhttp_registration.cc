// Puts the WinHTTP client into the client registry before the entry point
// runs, and frees the WinHTTP library when the program's static objects are
// torn down at exit. Linked into programs that use the real client; a test
// program that wants its own client under kind 0 leaves this file out.
#include "net/winhttp.h"

namespace quelm {
namespace {

class WinHttpRegistration {
 public:
  WinHttpRegistration() {
    RegisterHttpClientCreator(kWinHttpClientKind, &CreateWinHttpClient);
  }
  ~WinHttpRegistration() { UnloadWinHttp(); }
};

WinHttpRegistration g_winhttp_registration;

}  // namespace
}  // namespace quelm
