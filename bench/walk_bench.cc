// Benchmark, not a test: how long one NetworkRequest::Get takes when every
// attempt of the proxy walk fails, e.g. against a report server that accepts
// the connection and never answers, or one that refuses it.
//
//   net_walk_bench.exe URL CONFIGURATIONS
//
// The session comes from NetworkConfig::Initialize, as in the program, so
// whatever time-outs it sets apply. CONFIGURATIONS (1 to 5) is the number of
// distinct configurations walked: the WPAD fall-back plus up to four named
// proxies standing for the developer key, Firefox, Internet Explorer and the
// WinHTTP default. Under Wine a request's proxy is ignored and the WPAD lookup
// fails at once, so each configuration is one direct attempt on URL.
// Prints "configurations=N result=0xHHHHHHHH ms=T".
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "net/network_config.h"
#include "net/request_on_config.h"
#include "net/simple_request.h"
#include "testing/named_proxy_detector.h"

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: net_walk_bench.exe URL CONFIGURATIONS\n");
    return 2;
  }
  const int configurations = _wtoi(argv[2]);
  if (configurations < 1 || configurations > 5) {
    fprintf(stderr, "CONFIGURATIONS is 1 to 5\n");
    return 2;
  }

  quelm::NetworkConfig config;
  const HRESULT initialized = config.Initialize(nullptr);
  if (FAILED(initialized)) {
    fprintf(stderr, "Initialize failed: 0x%08lX\n",
            static_cast<unsigned long>(initialized));
    return 1;
  }
  static const wchar_t* const kSources[][2] = {
      {L"Zorvan", L"developer.proxy.test:8080"},
      {L"FireFox", L"firefox.proxy.test:8080"},
      {L"IE", L"ie.proxy.test:8080"},
      {L"winhttp", L"default.proxy.test:8080"},
  };
  for (int i = 0; i < configurations - 1; ++i)
    config.AddDetector(new NamedProxyDetector(kSources[i][0], kSources[i][1]));

  quelm::RequestOnConfig request(&config);
  request.AddHttpRequest(new quelm::SimpleRequest);
  std::vector<uint8_t> body;
  LARGE_INTEGER frequency, start, end;
  ::QueryPerformanceFrequency(&frequency);
  ::QueryPerformanceCounter(&start);
  const HRESULT hr = request.Get(argv[1], &body);
  ::QueryPerformanceCounter(&end);
  const double ms = (end.QuadPart - start.QuadPart) * 1000.0 / frequency.QuadPart;
  printf("configurations=%d result=0x%08lX ms=%.0f\n", configurations,
         static_cast<unsigned long>(hr), ms);
  return 0;
}
