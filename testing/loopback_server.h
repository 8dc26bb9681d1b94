// Test helper: URLs on the scripted loopback server that
// tests/fixtures/run_with_http_server.py starts for a test program (its port
// comes in ZORVAN_TEST_HTTP_PORT).
#ifndef ZORVAN_TESTING_LOOPBACK_SERVER_H_
#define ZORVAN_TESTING_LOOPBACK_SERVER_H_

#include <windows.h>

#include <cstdlib>
#include <string>

namespace quelm {
namespace testing_server {

inline int Port() {
  wchar_t text[16] = {};
  if (!::GetEnvironmentVariableW(L"ZORVAN_TEST_HTTP_PORT", text, 16)) return 0;
  return _wtoi(text);
}

inline std::wstring Url(const std::wstring& path_and_query) {
  return L"http://127.0.0.1:" + std::to_wstring(Port()) + path_and_query;
}

}  // namespace testing_server
}  // namespace quelm

#endif  // ZORVAN_TESTING_LOOPBACK_SERVER_H_
