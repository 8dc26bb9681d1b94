#include "net/http_client.h"

#include <map>
#include <vector>

namespace quelm {

namespace {

typedef std::map<int, HttpClientCreator> HttpClientRegistry;

// Created on first use and never destroyed: creators are registered from
// static initializers of other files, in an order the language leaves open.
HttpClientRegistry& Registry() {
  static HttpClientRegistry* registry = new HttpClientRegistry;
  return *registry;
}

}  // namespace

HRESULT HttpClient::QueryHeadersString(HINTERNET request, DWORD info_level,
                                       const wchar_t* name,
                                       std::wstring* value) {
  DWORD length = 0;
  HRESULT hr = QueryHeaders(request, info_level, name, nullptr, &length,
                            WINHTTP_NO_HEADER_INDEX);
  if (hr != HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER)) return hr;

  std::vector<wchar_t> buffer(length / sizeof(wchar_t) + 1);
  length = static_cast<DWORD>((buffer.size() - 1) * sizeof(wchar_t));
  hr = QueryHeaders(request, info_level, name, buffer.data(), &length,
                    WINHTTP_NO_HEADER_INDEX);
  if (FAILED(hr)) return hr;
  const size_t chars = length / sizeof(wchar_t);
  value->assign(buffer.data(), chars < buffer.size() ? chars : buffer.size());
  return S_OK;
}

HRESULT HttpClient::QueryHeadersNumber(HINTERNET request, DWORD info_level,
                                       DWORD* value) {
  DWORD length = sizeof(*value);
  return QueryHeaders(request, info_level | WINHTTP_QUERY_FLAG_NUMBER,
                      WINHTTP_HEADER_NAME_BY_INDEX, value, &length,
                      WINHTTP_NO_HEADER_INDEX);
}

void CALLBACK HttpClient::StatusCallback(HINTERNET, DWORD_PTR, DWORD, void*,
                                         DWORD) {}

bool RegisterHttpClientCreator(int kind, HttpClientCreator creator) {
  return Registry().insert(std::make_pair(kind, creator)).second;
}

HttpClient* CreateHttpClient() {
  const HttpClientRegistry& registry = Registry();
  HttpClientRegistry::const_iterator it = registry.find(kWinHttpClientKind);
  if (it == registry.end()) it = registry.find(1);
  if (it == registry.end() || !it->second) return nullptr;
  return it->second();
}

}  // namespace quelm
