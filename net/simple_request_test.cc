// SimpleRequest over Wine's real WinHTTP against the scripted loopback server
// (tests/fixtures/http_server.py): statuses, bodies, POST, file downloads
// with resume, proxy authentication, pause, resume, stop and cancel.
#include "net/simple_request.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/loopback_server.h"
#include "net/net_errors.h"
#include "net/winhttp.h"

namespace quelm {
namespace {

using testing_server::Url;

// Bodies come back as raw bytes; as a string they can be compared with literals and searched.
// Embedded zero bytes survive, because the length comes from the vector.
std::string Text(const std::vector<uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// Each byte depends only on its absolute offset, so Pattern(0, 1000) followed by Pattern(1000,
// 4000) equals Pattern(0, 4000), which is what a correct resume must produce. The period of 251
// shares no factor with power-of-two block sizes: offset 0 holds 0 but offset 256 holds 5, so a
// block written twice or at the wrong place shows up.
std::string Pattern(size_t from, size_t to) {
  std::string text;
  for (size_t i = from; i < to; ++i) text += static_cast<char>(i % 251);
  return text;
}

// A missing file reads as an empty string, just like an empty one, so a test that cares about the
// difference has to ask FileExists as well.
std::string ReadFile(const std::wstring& path) {
  std::ifstream in(path.c_str(), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in),
                     std::istreambuf_iterator<char>());
}

// Replaces whatever the file held. The stream closes when the function returns, so a request can
// open the file straight afterwards; empty data leaves a file of zero length.
void WriteFile(const std::wstring& path, const std::string& data) {
  std::ofstream out(path.c_str(), std::ios::binary | std::ios::trunc);
  out << data;
}

bool FileExists(const std::wstring& path) {
  return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

class RecordingObserver : public ProgressObserver {
 public:
  void OnProgress(DWORD bytes, DWORD total, int status,
                  const wchar_t* text) override {
    // Recorded before the hook runs, so a hook sees its own call in `calls`: the size is 1 during
    // the first one.
    calls.push_back({bytes, total});
    EXPECT_EQ(1, status);
    EXPECT_EQ(nullptr, text);
    if (on_progress) on_progress();
  }
  std::vector<std::pair<DWORD, DWORD>> calls;
  // Optional hook run at the end of each progress call; left empty, the observer only records.
  std::function<void()> on_progress;
};

class SimpleRequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(0, testing_server::Port()) << "run through run_with_http_server.py";
    ASSERT_EQ(S_OK, client_.Initialize());
    // Without a proxy, the requests go straight to the loopback server whatever proxy settings the
    // machine has.
    ASSERT_EQ(S_OK, client_.Open(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY,
                                 nullptr, nullptr, &session_));
    wchar_t temp[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, temp);
    // The process id keeps programs that run at the same time off each other's file. GetTempPathW
    // ends its result with a backslash, so the name can be appended directly; the delete that
    // follows clears a leftover from an earlier process with the same id.
    file_ = std::wstring(temp) + L"zorvan_download_" +
            std::to_wstring(::GetCurrentProcessId()) + L".bin";
    ::DeleteFileW(file_.c_str());
  }
  void TearDown() override {
    ::DeleteFileW(file_.c_str());
    // The requests are locals of the test bodies and are gone by now, so none outlives the session
    // it was given.
    client_.Close(session_);
  }

  // A request on the shared session for `path`.
  std::unique_ptr<SimpleRequest> Request(const std::wstring& path) {
    std::unique_ptr<SimpleRequest> request(new SimpleRequest);
    // The handle is lent: several requests in one test use the same session, and TearDown closes
    // it.
    request->SetSessionHandle(session_);
    request->SetUrl(Url(path));
    return request;
  }

  // What the server recorded for paths starting with `prefix`.
  std::string ServerLog(const std::wstring& prefix) {
    // The log is fetched with a SimpleRequest too, under its own path. One prefix can match the
    // requests of several cases, which is why the tests mark theirs with a tag such as c=new.
    std::unique_ptr<SimpleRequest> request = Request(L"/_log?prefix=" + prefix);
    EXPECT_EQ(S_OK, request->Send());
    return Text(request->GetResponse());
  }

  // The search moves on by one character after each hit, so overlapping matches count separately:
  // "aa" occurs twice in "aaa".
  static int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos;
         at = text.find(what, at + 1))
      ++n;
    return n;
  }

  WinHttp client_;
  HINTERNET session_ = nullptr;
  std::wstring file_;
};

// Send reports whether an exchange was usable, not whether the server was content: 404 and 502 are
// S_OK with their bodies. Statuses 99 and 506 give E_FAIL while 505 still passes, and a refused
// status stays readable although its body is not kept.
TEST_F(SimpleRequestTest, StatusesAndBodiesIntoMemory) {
  struct Case {
    const wchar_t* path;
    HRESULT hr;
    int status;
    const char* body;
  } cases[] = {
      {L"/status/200?body=hello", S_OK, 200, "hello"},
      {L"/status/204", S_OK, 204, ""},
      {L"/status/206?body=part", S_OK, 206, "part"},
      {L"/status/304", S_OK, 304, ""},
      {L"/status/401?body=who", S_OK, 401, "who"},
      {L"/status/404?body=nothing", S_OK, 404, "nothing"},
      {L"/status/502?body=gateway", S_OK, 502, "gateway"},
      {L"/raw?line=HTTP/1.1%20099%20Low&body=x", E_FAIL, 99, ""},
      {L"/raw?line=HTTP/1.1%20506%20High&body=x", E_FAIL, 506, ""},
      {L"/raw?line=HTTP/1.1%20505%20Edge&body=ok", S_OK, 505, "ok"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::string(c.path, c.path + wcslen(c.path)));
    std::unique_ptr<SimpleRequest> request = Request(c.path);
    EXPECT_EQ(c.hr, request->Send());
    EXPECT_EQ(c.status, request->GetHttpStatusCode());
    EXPECT_EQ(c.body, Text(request->GetResponse()));
  }
}

TEST_F(SimpleRequestTest, ProgressOnlyWhenTheLengthIsKnown) {
  RecordingObserver observer;
  std::unique_ptr<SimpleRequest> request = Request(L"/nolength?size=5000");
  request->SetCallback(&observer);
  EXPECT_EQ(S_OK, request->Send());
  EXPECT_EQ(Pattern(0, 5000), Text(request->GetResponse()));
  // Has to be checked before the second request, which reports to the same observer.
  EXPECT_TRUE(observer.calls.empty());

  request = Request(L"/file?size=3000");
  request->SetCallback(&observer);
  EXPECT_EQ(S_OK, request->Send());
  EXPECT_EQ(Pattern(0, 3000), Text(request->GetResponse()));
  ASSERT_FALSE(observer.calls.empty());
  EXPECT_EQ(std::make_pair(DWORD{3000}, DWORD{3000}), observer.calls.back());
}

TEST_F(SimpleRequestTest, ResponseHeadersUserAgentAndClose) {
  std::unique_ptr<SimpleRequest> request = Request(L"/echo?get");
  EXPECT_EQ(L"WinHTTP", request->ToString());
  EXPECT_EQ(L"Zorvan Updater/2.4.1591.6512;winhttp", request->GetUserAgent());
  request->SetAdditionalHeaders(L"X-Extra: one\r\n");
  ASSERT_EQ(S_OK, request->Send());
  const std::string echo = Text(request->GetResponse());
  // Position 0 means that the echo starts with the request line, not merely that it contains it.
  EXPECT_EQ(0u, echo.find("GET /echo?get\r\n")) << echo;
  EXPECT_NE(std::string::npos,
            echo.find("User-Agent: Zorvan Updater/2.4.1591.6512;winhttp\r\n"))
      << echo;
  EXPECT_NE(std::string::npos, echo.find("X-Extra: one\r\n")) << echo;
  EXPECT_EQ(std::string::npos, echo.find("Range:")) << echo;

  EXPECT_EQ(0u, request->GetResponseHeaders().find(L"HTTP/1.1 200"));
  std::wstring length;
  EXPECT_EQ(S_OK, request->QueryHeader(WINHTTP_QUERY_CUSTOM, L"Content-Length",
                                       &length));
  // The echo is the whole body, so its size must match the length the server announced.
  EXPECT_EQ(std::to_wstring(echo.size()), length);

  // Close discards the results: headers, status and body read as empty or 0, and a header query
  // fails instead of returning the old value. `echo` is a separate copy.
  EXPECT_EQ(S_OK, request->Close());
  EXPECT_EQ(L"", request->GetResponseHeaders());
  EXPECT_EQ(E_UNEXPECTED, request->QueryHeader(WINHTTP_QUERY_CUSTOM,
                                               L"Content-Length", &length));
  EXPECT_EQ(0, request->GetHttpStatusCode());
  EXPECT_TRUE(request->GetResponse().empty());
}

TEST_F(SimpleRequestTest, PostSendsTheBodyAndFollowsNoRedirect) {
  const char body[] = "name=value&x=1";
  std::unique_ptr<SimpleRequest> request = Request(L"/echo?post");
  // The array holds 15 characters including its terminator; subtracting one sends the 14 of the
  // text.
  request->SetRequestBuffer(body, sizeof(body) - 1);
  ASSERT_EQ(S_OK, request->Send());
  const std::string echo = Text(request->GetResponse());
  EXPECT_EQ(0u, echo.find("POST /echo?post\r\n")) << echo;
  EXPECT_NE(std::string::npos, echo.find("\r\n\r\nname=value&x=1")) << echo;

  request = Request(L"/redirect?to=/echo");
  request->SetRequestBuffer(body, sizeof(body) - 1);
  EXPECT_EQ(S_OK, request->Send());
  // With a body set, the redirect itself is the result.
  EXPECT_EQ(302, request->GetHttpStatusCode());

  // A GET follows it.
  request = Request(L"/redirect?to=/echo");
  EXPECT_EQ(S_OK, request->Send());
  EXPECT_EQ(200, request->GetHttpStatusCode());
}

TEST_F(SimpleRequestTest, NoSessionIsNotReady) {
  SimpleRequest request;
  request.SetUrl(Url(L"/status/200"));
  EXPECT_EQ(NET_E_NOT_READY, request.Send());
}

TEST_F(SimpleRequestTest, StopBeforeSendEndsWithoutTraffic) {
  std::unique_ptr<SimpleRequest> request = Request(L"/status/200?body=stop1");
  ASSERT_EQ(S_OK, request->Stop());
  // S_FALSE is a success code, so a caller testing only with SUCCEEDED would take a stopped
  // request for a finished one.
  EXPECT_EQ(S_FALSE, request->Send());
  EXPECT_EQ(0, request->GetHttpStatusCode());
  EXPECT_EQ(0, Count(ServerLog(L"/status/200"), "body=stop1"));
  // The stop is used up: the next Send goes out.
  EXPECT_EQ(S_OK, request->Send());
  EXPECT_EQ("stop1", Text(request->GetResponse()));
}

// An existing file's size decides the request: 1000 bytes ask for "bytes=1000-", and the remaining
// 3000 complete the 4000, while an empty or absent file asks for everything. If the server ignores
// the range, Send fails and the 1000 bytes stay untouched. Where there was no file before, a 204
// or a failure leaves none behind.
TEST_F(SimpleRequestTest, FileDownloads) {
  const std::string full = Pattern(0, 4000);
  struct Case {
    const char* name;
    const wchar_t* path;
    // Only tested for null; the bytes written come from Pattern, so that the old part matches the
    // start of the full file.
    const char* existing;  // null: no file before
    size_t existing_size;
    HRESULT hr;
    bool file_left;
    std::string expected_file;
    const char* range_header;  // expected in the request, or null for none
  } cases[] = {
      {"new file", L"/file?size=4000&c=new", nullptr, 0, S_OK, true, full,
       nullptr},
      {"resumed, 206", L"/file?size=4000&c=resume", "x", 1000, S_OK, true,
       full, "Range: bytes=1000-"},
      {"resumed, 200", L"/file?size=4000&range=ignore&c=ignored", "x", 1000,
       NET_E_RANGE_NOT_HONOURED, true, Pattern(0, 1000),
       "Range: bytes=1000-"},
      {"empty file", L"/file?size=4000&c=empty", "x", 0, S_OK, true, full,
       nullptr},
      {"204, new file", L"/status/204?c=nocontent", nullptr, 0, S_OK, false,
       "", nullptr},
      {"failure, new file", L"/raw?line=HTTP/1.1%20506%20X&body=z&c=fail",
       nullptr, 0, E_FAIL, false, "", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::DeleteFileW(file_.c_str());
    if (c.existing) WriteFile(file_, Pattern(0, c.existing_size));
    std::unique_ptr<SimpleRequest> request = Request(c.path);
    request->SetFilename(file_);
    EXPECT_EQ(c.hr, request->Send());
    EXPECT_TRUE(request->GetResponse().empty());
    // Destroyed first, so that nothing the request still holds can affect the checks on the file.
    request.reset();
    EXPECT_EQ(c.file_left, FileExists(file_));
    if (c.file_left) {
      EXPECT_EQ(c.expected_file, ReadFile(file_));
    }

    const std::wstring path(c.path);
    const std::string log =
        ServerLog(path.substr(0, path.find(L'?')));
    // The tag runs from the first "c=" to the end of the path, so it must be the last parameter,
    // and no tag may be the beginning of an earlier case's tag.
    const std::string tag(path.begin() + path.find(L"c="), path.end());
    const size_t at = log.find(tag);
    ASSERT_NE(std::string::npos, at) << log;
    // Cuts the log down to this case's entry, up to the "----" after it; otherwise another case's
    // Range header could satisfy or spoil the check.
    const std::string one = log.substr(at, log.find("----", at) - at);
    if (c.range_header)
      EXPECT_NE(std::string::npos, one.find(c.range_header)) << one;
    else
      EXPECT_EQ(std::string::npos, one.find("Range:")) << one;
  }
}

TEST_F(SimpleRequestTest, ProxyAuthenticationIsAnsweredOnce) {
  // Always 407: the second 407 ends the loop, the body is read, S_OK.
  std::unique_ptr<SimpleRequest> request = Request(L"/proxyauth");
  EXPECT_EQ(S_OK, request->Send());
  EXPECT_EQ(407, request->GetHttpStatusCode());
  EXPECT_EQ("proxy says no", Text(request->GetResponse()));
  // Wine's WinHTTP itself resends once with the credentials set, so the
  // server may see a third request; what the request chose is shown with the
  // fake client.
  const std::string log = ServerLog(L"/proxyauth");
  EXPECT_LE(2, Count(log, "GET /proxyauth\r\n")) << log;
  EXPECT_NE(std::string::npos, log.find("Proxy-Authorization: Basic")) << log;
}

// Wine's WinHTTP does not abort a call blocked in a receive when its handle is
// closed from another thread (measured: the call waits for the server). So
// the server ends the stalled exchange right after the Cancel; the request
// then reports the cancellation, not the broken exchange. That the blocked
// call itself is abandoned is shown with the fake client.
TEST_F(SimpleRequestTest, CancelFromAnotherThreadWhileTheServerStalls) {
  std::unique_ptr<SimpleRequest> request = Request(L"/stall/cancel1");
  // Starts as a failure, so a Cancel that did not run is noticed. The main thread reads it only
  // after the join.
  HRESULT cancel_result = E_FAIL;
  std::thread canceller([&] {
    // Holds the Cancel back until the stalled request is under way. A Cancel that came before the
    // Send would keep the request from the server, and the count of 1 at the end would fail.
    std::unique_ptr<SimpleRequest> waiter = Request(L"/_wait/stall/cancel1");
    EXPECT_EQ(S_OK, waiter->Send());
    EXPECT_EQ(200, waiter->GetHttpStatusCode());
    cancel_result = request->Cancel();
    std::unique_ptr<SimpleRequest> release = Request(L"/_release/cancel1");
    EXPECT_EQ(S_OK, release->Send());
  });
  EXPECT_EQ(NET_E_CANCELLED, request->Send());
  canceller.join();
  EXPECT_EQ(S_OK, cancel_result);
  // Cancelled for good: no further traffic.
  EXPECT_EQ(NET_E_CANCELLED, request->Send());
  // The waiter's own path starts with /_wait, so it does not add to this count.
  EXPECT_EQ(1, Count(ServerLog(L"/stall/cancel1"), "GET /stall/cancel1"));
}

TEST_F(SimpleRequestTest, CancelWakesAPausedRequestAndDeletesItsFile) {
  WriteFile(file_, Pattern(0, 100));
  std::unique_ptr<SimpleRequest> request = Request(L"/file?size=400&c=paused");
  request->SetFilename(file_);
  // Paused before it starts, Send blocks until the other thread cancels. Cancel may also run
  // first; both orders must give the same result, without traffic, and remove even the 100 bytes
  // that were there before the request.
  ASSERT_EQ(S_OK, request->Pause());
  std::thread canceller([&] { EXPECT_EQ(S_OK, request->Cancel()); });
  EXPECT_EQ(NET_E_CANCELLED, request->Send());
  canceller.join();
  EXPECT_FALSE(FileExists(file_));
  EXPECT_EQ(0, Count(ServerLog(L"/file"), "c=paused"));
}

TEST_F(SimpleRequestTest, PauseAndResumeContinueTheFileWithARange) {
  const DWORD size = 200000;
  std::unique_ptr<SimpleRequest> request =
      Request(L"/file?size=200000&first=1000&pause_ms=300&c=pause");
  request->SetFilename(file_);
  // Manual-reset and initially unset: once signalled it stays so, even if the resumer starts
  // waiting late.
  HANDLE paused = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  RecordingObserver observer;
  observer.on_progress = [&] {
    // Only the first report pauses. The resumed attempt reports too, and pausing it again would
    // leave Send waiting with nobody to resume it.
    if (observer.calls.size() == 1) {
      EXPECT_EQ(S_OK, request->Pause());
      ::SetEvent(paused);
    }
  };
  request->SetCallback(&observer);
  // Resume only once the paused attempt has let go of the file, which it does
  // after the read loop saw the closed gate: a Resume before that would not
  // have paused anything. The file is opened without read sharing while an
  // attempt writes it.
  std::thread resumer([&] {
    ::WaitForSingleObject(paused, INFINITE);
    // Bounded to 2000 tries of 5 ms, about ten seconds. Resume is called even when they run out,
    // so a failure does not leave Send blocked.
    for (int i = 0; i < 2000; ++i) {
      // The probe shares everything itself, so a sharing refusal can only come from the handle of
      // the attempt that is writing.
      HANDLE probe = ::CreateFileW(
          file_.c_str(), GENERIC_READ,
          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
          OPEN_EXISTING, 0, nullptr);
      if (probe != INVALID_HANDLE_VALUE) {
        ::CloseHandle(probe);
        break;
      }
      ::Sleep(5);
    }
    EXPECT_EQ(S_OK, request->Resume());
  });
  EXPECT_EQ(S_OK, request->Send());
  resumer.join();
  ::CloseHandle(paused);
  EXPECT_EQ(206, request->GetHttpStatusCode());
  request.reset();
  EXPECT_EQ(Pattern(0, size), ReadFile(file_));

  ASSERT_GE(observer.calls.size(), 2u);
  // The count at the moment of the pause must be where the second request starts: a first report
  // of 1000 would require "Range: bytes=1000-".
  const DWORD first_part = observer.calls[0].first;
  EXPECT_LT(first_part, size);
  EXPECT_EQ(size, observer.calls[0].second);
  // After the resume, progress still counts from the start of the file against its full size, not
  // against the part that the 206 delivers.
  EXPECT_EQ(std::make_pair(size, size), observer.calls.back());

  const std::string log = ServerLog(L"/file");
  // One request before the pause and one after it. The line end keeps the "c=paused" tag of
  // another test from matching.
  EXPECT_EQ(2, Count(log, "c=pause\r\n"));
  EXPECT_NE(std::string::npos,
            log.find("Range: bytes=" + std::to_string(first_part) + "-"))
      << log;
}

}  // namespace
}  // namespace quelm
