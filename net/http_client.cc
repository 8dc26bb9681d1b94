#include "net/http_client.h"
#include "base/zero_initialized.h"

#include <memory>

namespace quelm {

namespace {

// The client registry: a list of kinds and their creators, at most one entry
// per kind. Only kind 0 is ever registered by the program, so a list serves
// where a map would cost the shipped stub its tree code. Filled from static
// initializers of other files, in an order the language leaves open, so it
// starts as a zero-initialized pointer, which needs no constructor to run
// first; the entries are never freed.
struct RegistryEntry {
  int kind;
  HttpClientCreator creator;
  RegistryEntry* next;
};

// In .bss by name: with data sections it would take a .data section.
ZORVAN_ZERO_INITIALIZED RegistryEntry* g_registry;

const RegistryEntry* FindEntry(int kind) {
  for (const RegistryEntry* entry = g_registry; entry; entry = entry->next) {
    if (entry->kind == kind) return entry;
  }
  return nullptr;
}

}  // namespace

HRESULT HttpClient::QueryHeadersString(HINTERNET request, DWORD info_level,
                                       const wchar_t* name,
                                       std::wstring* value) {
  DWORD length = 0;
  HRESULT hr = QueryHeaders(request, info_level, name, nullptr, &length,
                            WINHTTP_NO_HEADER_INDEX);
  if (hr != HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER)) return hr;

  const size_t size = length / sizeof(wchar_t) + 1;
  std::unique_ptr<wchar_t[]> buffer(new wchar_t[size]);
  length = static_cast<DWORD>((size - 1) * sizeof(wchar_t));
  hr = QueryHeaders(request, info_level, name, buffer.get(), &length,
                    WINHTTP_NO_HEADER_INDEX);
  if (FAILED(hr)) return hr;
  const size_t chars = length / sizeof(wchar_t);
  value->assign(buffer.get(), chars < size ? chars : size);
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
  if (FindEntry(kind)) return false;
  g_registry = new RegistryEntry{kind, creator, g_registry};
  return true;
}

HttpClient* CreateHttpClient() {
  const RegistryEntry* entry = FindEntry(kWinHttpClientKind);
  if (!entry) entry = FindEntry(1);
  if (!entry || !entry->creator) return nullptr;
  return entry->creator();
}

}  // namespace quelm
