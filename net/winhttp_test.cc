// The WinHTTP client against Wine's real WinHTTP: loading from the system
// directory (and the fall-back name), URL handling and header queries. The
// program runs beside planted DLLs (see planted_dll_test.cc).
#include "net/winhttp.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/last_error.h"
#include "testing/loopback_server.h"

namespace quelm {
namespace {

std::wstring SystemDir() {
  wchar_t buffer[MAX_PATH] = {};
  ::GetSystemDirectoryW(buffer, MAX_PATH);
  return buffer;
}

std::wstring ProgramFolder() {
  wchar_t buffer[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, buffer, MAX_PATH);
  std::wstring path(buffer);
  return path.substr(0, path.find_last_of(L"\\/"));
}

// A fresh folder under the temporary directory, removed with its files.
class TempFolder {
 public:
  TempFolder() {
    wchar_t base[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, base);
    path_ = std::wstring(base) + L"zorvan_net_" +
            std::to_wstring(::GetCurrentProcessId()) + L"_" +
            std::to_wstring(counter_++);
    ::CreateDirectoryW(path_.c_str(), nullptr);
  }
  ~TempFolder() {
    for (const std::wstring& file : files_) ::DeleteFileW(file.c_str());
    ::RemoveDirectoryW(path_.c_str());
  }
  // Copies a system DLL into the folder under another name.
  bool CopySystemDll(const wchar_t* from, const wchar_t* to) {
    files_.push_back(path_ + L"\\" + to);
    return ::CopyFileW((SystemDir() + L"\\" + from).c_str(),
                       files_.back().c_str(), FALSE) != FALSE;
  }
  const std::wstring& path() const { return path_; }

 private:
  static int counter_;
  std::wstring path_;
  std::vector<std::wstring> files_;
};
int TempFolder::counter_ = 0;

// The client of kind 0 is the WinHTTP client: initializing it loads the
// library. (Shipped code is built without RTTI, so the test judges the client
// by what it does rather than by its type.)
TEST(WinHttpTest, IsRegisteredAsTheClientOfKindZero) {
  UnloadWinHttp();
  ASSERT_EQ(nullptr, LoadedWinHttpModule());
  std::unique_ptr<HttpClient> client(CreateHttpClient());
  ASSERT_NE(nullptr, client);
  ASSERT_EQ(S_OK, client->Initialize());
  EXPECT_NE(nullptr, LoadedWinHttpModule());
}

TEST(WinHttpTest, SecondClientFindsTheLibraryLoadedFromTheSystemDirectory) {
  WinHttp first, second;
  ASSERT_EQ(S_OK, first.Initialize());
  const HMODULE module = LoadedWinHttpModule();
  ASSERT_NE(nullptr, module);
  wchar_t path[MAX_PATH] = {};
  ::GetModuleFileNameW(module, path, MAX_PATH);
  EXPECT_EQ(0, lstrcmpiW(path, (SystemDir() + L"\\winhttp.dll").c_str()))
      << path;

  EXPECT_FALSE(second.initialized());
  EXPECT_EQ(S_OK, second.Initialize());
  EXPECT_TRUE(second.initialized());
  EXPECT_EQ(module, LoadedWinHttpModule());
  EXPECT_EQ(S_OK, first.Initialize());
}

TEST(WinHttpTest, LoaderFallsBackToWinHttp5AndReportsWhatIsMissing) {
  UnloadWinHttp();
  {
    TempFolder only_v5;
    ASSERT_TRUE(only_v5.CopySystemDll(L"winhttp.dll", L"winhttp5.dll"));
    EXPECT_TRUE(LoadWinHttpFromDirectory(only_v5.path()));
    EXPECT_NE(nullptr, LoadedWinHttpModule());
    WinHttp client;
    EXPECT_EQ(S_OK, client.Initialize());
    std::wstring host;
    EXPECT_EQ(S_OK, client.CrackUrl(L"http://v5.test/", 0, nullptr, &host,
                                    nullptr, nullptr, nullptr));
    EXPECT_EQ(L"v5.test", host);
    UnloadWinHttp();
    EXPECT_EQ(nullptr, LoadedWinHttpModule());
  }
  {
    TempFolder empty;
    EXPECT_FALSE(LoadWinHttpFromDirectory(empty.path()));
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND), HResultFromLastError());
    EXPECT_EQ(nullptr, LoadedWinHttpModule());
  }
  {
    // A library of that name without the entry points, built with the tests
    // (a copy of another system DLL would not do: Wine maps a copied system
    // DLL back to its own built-in library of the same name). It imports a
    // DLL that lies only beside it: that it loads at all shows that the
    // library's dependencies are looked for in its own folder.
    EXPECT_FALSE(LoadWinHttpFromDirectory(ProgramFolder() + L"\\impostor"));
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND), HResultFromLastError());
    EXPECT_EQ(nullptr, LoadedWinHttpModule());
  }
  ASSERT_TRUE(LoadWinHttp());
}

class WinHttpCallsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(S_OK, client_.Initialize()); }
  WinHttp client_;
};

TEST_F(WinHttpCallsTest, CrackUrlAndCreateUrlRoundTrip) {
  std::wstring scheme, host, path, extra;
  int port = 0;
  ASSERT_EQ(S_OK, client_.CrackUrl(L"http://example.test:8080/a/b?x=1&y=%41",
                                   ICU_DECODE, &scheme, &host, &port, &path,
                                   nullptr));
  EXPECT_EQ(L"http", scheme);
  EXPECT_EQ(L"example.test", host);
  EXPECT_EQ(8080, port);
  EXPECT_EQ(L"/a/b?x=1&y=A", path);  // no extra output: the query stays

  ASSERT_EQ(S_OK, client_.CrackUrl(L"https://h.test/p?q", 0, nullptr, &host,
                                   &port, &path, &extra));
  EXPECT_EQ(443, port);
  EXPECT_EQ(L"/p", path);
  EXPECT_EQ(L"?q", extra);

  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_WINHTTP_UNRECOGNIZED_SCHEME),
            client_.CrackUrl(L"gopher://x/", 0, &scheme, &host, &port, &path,
                             nullptr));

  std::wstring url;
  ASSERT_EQ(S_OK, client_.CreateUrl(L"http", L"h.test", 81, L"/x", L"?y=1", 0,
                                    &url));
  EXPECT_EQ(L"http://h.test:81/x?y=1", url);
}

TEST_F(WinHttpCallsTest, HeaderQueriesAndStatusCallback) {
  HINTERNET session = nullptr, connection = nullptr, request = nullptr;
  ASSERT_EQ(S_OK, client_.Open(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY, nullptr,
                               nullptr, &session));
  ASSERT_EQ(S_OK, client_.Connect(session, L"127.0.0.1",
                                  static_cast<INTERNET_PORT>(
                                      testing_server::Port()),
                                  &connection));
  ASSERT_EQ(S_OK, client_.OpenRequest(connection, L"GET", L"/status/200?body=hi",
                                      nullptr, WINHTTP_NO_REFERER,
                                      WINHTTP_DEFAULT_ACCEPT_TYPES, 0,
                                      &request));
  EXPECT_EQ(nullptr, client_.SetStatusCallback(request,
                                               &HttpClient::StatusCallback,
                                               WINHTTP_CALLBACK_FLAG_ALL_NOTIFICATIONS));
  EXPECT_EQ(&HttpClient::StatusCallback,
            client_.SetStatusCallback(request, &HttpClient::StatusCallback,
                                      WINHTTP_CALLBACK_FLAG_ALL_NOTIFICATIONS));
  ASSERT_EQ(S_OK, client_.SendRequest(request, nullptr, 0, nullptr, 0, 0));
  ASSERT_EQ(S_OK, client_.ReceiveResponse(request));

  DWORD status = 0, length = 0;
  EXPECT_EQ(S_OK, client_.QueryHeadersNumber(request, WINHTTP_QUERY_STATUS_CODE,
                                             &status));
  EXPECT_EQ(200u, status);
  EXPECT_EQ(S_OK, client_.QueryHeadersNumber(
                      request, WINHTTP_QUERY_CONTENT_LENGTH, &length));
  EXPECT_EQ(2u, length);

  std::wstring value = L"untouched";
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_WINHTTP_HEADER_NOT_FOUND),
            client_.QueryHeadersString(request, WINHTTP_QUERY_CUSTOM,
                                       L"X-Absent", &value));
  EXPECT_EQ(L"untouched", value);
  EXPECT_EQ(S_OK, client_.QueryHeadersString(request, WINHTTP_QUERY_CUSTOM,
                                             L"Content-Length", &value));
  EXPECT_EQ(L"2", value);
  EXPECT_EQ(S_OK, client_.QueryHeadersString(
                      request, WINHTTP_QUERY_RAW_HEADERS_CRLF,
                      WINHTTP_HEADER_NAME_BY_INDEX, &value));
  EXPECT_EQ(0u, value.find(L"HTTP/1.1 200")) << value;

  char body[8] = {};
  DWORD read = 99;
  EXPECT_EQ(S_OK, client_.ReadData(request, body, sizeof(body), &read));
  EXPECT_EQ(2u, read);
  EXPECT_STREQ("hi", body);

  EXPECT_EQ(S_OK, client_.Close(request));
  EXPECT_EQ(S_OK, client_.Close(connection));
  EXPECT_EQ(S_OK, client_.Close(session));
  // A closed handle: WinHTTP's own failure, as an HRESULT.
  EXPECT_EQ(WINHTTP_INVALID_STATUS_CALLBACK,
            client_.SetStatusCallback(request, &HttpClient::StatusCallback, 0));
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE), client_.Close(request));
}

}  // namespace
}  // namespace quelm
