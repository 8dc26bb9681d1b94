// NetworkRequest over scripted HTTP requests, scripted detectors and seams for
// the connectivity answer and the back-off wait.
#include "net/network_request.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "net/net_errors.h"

namespace quelm {
namespace {

// The transport failure used throughout: Send itself fails and no HTTP status exists.
const HRESULT kCannotConnect = HRESULT_FROM_WIN32(ERROR_WINHTTP_CANNOT_CONNECT);
// An arbitrary value that is only stored and compared, never passed to WinHTTP.
const HINTERNET kSession = reinterpret_cast<HINTERNET>(0x51);

// What one scripted send yields: hr is returned by Send, while status and body are what the
// getters give afterwards. S_OK with 502 therefore means a completed exchange with an HTTP error,
// and a failing hr with status 0 means that no answer came.
struct Outcome {
  HRESULT hr;
  int status;
  std::string body;
};

// Answers by the source of the configuration it was given; records every
// configuration it was sent with and the order of the setters.
class ScriptedRequest : public HttpRequestInterface {
 public:
  ScriptedRequest(std::map<std::wstring, Outcome> outcomes,
                  std::vector<std::wstring>* tried)
      : outcomes_(outcomes), tried_(tried) {}

  HRESULT Close() override { return S_OK; }
  HRESULT Send() override {
    // Runs inside the send, on the sending thread, so a test can look at the thread's state at
    // that moment.
    if (on_send) on_send();
    // Written as source/proxy: a detected record gives "IE/p:1", and the fall-back, which has no
    // proxy, gives "auto/".
    tried_->push_back(config_.source + L"/" + config_.proxy);
    std::map<std::wstring, Outcome>::const_iterator it =
        outcomes_.find(config_.source);
    // A source without a scripted outcome fails to connect, so an empty map makes every attempt
    // fail.
    last_ = it == outcomes_.end() ? Outcome{kCannotConnect, 0, ""} : it->second;
    return last_.hr;
  }
  HRESULT Pause() override { return S_OK; }
  HRESULT Resume() override { return S_OK; }
  HRESULT Stop() override { return S_OK; }
  HRESULT Cancel() override { return S_OK; }
  std::vector<uint8_t> GetResponse() const override {
    return std::vector<uint8_t>(last_.body.begin(), last_.body.end());
  }
  int GetHttpStatusCode() const override { return last_.status; }
  HRESULT QueryHeader(DWORD, const wchar_t*, std::wstring*) override {
    return E_NOTIMPL;
  }
  // Built from the status, so a test can tell which attempt the reported headers belong to.
  std::wstring GetResponseHeaders() override {
    return L"status " + std::to_wstring(last_.status);
  }
  std::wstring ToString() const override { return L"scripted"; }
  void SetSessionHandle(HINTERNET session) override {
    setters += L"session,";
    session_ = session;
  }
  void SetUrl(const std::wstring& url) override {
    setters += L"url,";
    url_ = url;
  }
  void SetRequestBuffer(const void* buffer, DWORD) override {
    setters += L"buffer,";
    // Get sends no body, so the buffer has to arrive as null.
    EXPECT_EQ(nullptr, buffer);
  }
  void SetNetworkConfiguration(const ProxyConfig& config) override {
    setters += L"config,";
    config_ = config;
  }
  void SetFilename(const std::wstring& filename) override {
    setters += L"file,";
    EXPECT_TRUE(filename.empty());
  }
  void SetLowPriority(bool) override { setters += L"priority,"; }
  void SetCallback(ProgressObserver*) override { setters += L"callback,"; }
  void SetAdditionalHeaders(const std::wstring&) override {
    setters += L"headers,";
  }
  std::wstring GetUserAgent() const override { return L""; }
  void SetUserAgent(const std::wstring&) override {}

  // Setter names in call order, each followed by a comma. It is never cleared, so a second send
  // would append a second round.
  std::wstring setters;
  std::function<void()> on_send;
  HINTERNET session_ = nullptr;
  std::wstring url_;

 private:
  std::map<std::wstring, Outcome> outcomes_;
  // Not owned: the test's vector has to outlive the sends, and several requests may share one.
  std::vector<std::wstring>* tried_;
  ProxyConfig config_;
  Outcome last_ = {S_OK, 0, ""};
};

// Yields the same record at every detection. With a counter it also shows how often detection ran,
// which equals the number of passes.
class ListDetector : public ProxyDetectorInterface {
 public:
  explicit ListDetector(ProxyConfig config, int* calls = nullptr)
      : config_(config), calls_(calls) {}
  HRESULT Detect(ProxyConfig* config) override {
    if (calls_) ++*calls_;
    *config = config_;
    return S_OK;
  }

 private:
  ProxyConfig config_;
  int* calls_;
};

ProxyConfig Named(const wchar_t* source, const wchar_t* proxy) {
  ProxyConfig config;
  config.source = source;
  config.proxy = proxy;
  return config;
}

// The program's NetworkRequest with its test seams filled: its own
// NetworkConfig, a scripted connectivity answer, a recorded back-off.
class TestableNetworkRequest : public NetworkRequest {
 public:
  // Without a token the send runs as the test process itself.
  explicit TestableNetworkRequest(HANDLE token = nullptr)
      : NetworkRequest(kSession, token) {}
  // Used in place of the shared NetworkConfig::Instance(), so detectors added by one test do not
  // reach another.
  NetworkConfig config;
  bool connected = true;
  // The requested back-offs in milliseconds; they are recorded instead of slept, so long waits
  // cost no time.
  std::vector<DWORD> waits;
  // The first pass is not counted as a retry: 3 retries allow up to 4 passes.
  void set_retries(int retries, int first_wait_ms) {
    num_retries_ = retries;
    time_between_retries_ms_ = first_wait_ms;
  }
  HANDLE cancel_event() const { return cancel_event_; }

 protected:
  NetworkConfig& network_config() override { return config; }
  bool IsConnected() override { return connected; }
  void WaitBeforePass(DWORD wait_ms) override { waits.push_back(wait_ms); }
};

std::string Text(const std::vector<uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// Each case makes one pass with a single HTTP request, so the order in tried is the order of the
// configurations. In the 502 case the IE record gives 0x80042000 + 0x1F6 = 0x800421F6, then the
// fall-back fails to connect; both are tried, yet the 502 with its body is what Get reports.
TEST(NetworkRequestTest, WalksTheConfigurationsAndReportsTheFirstError) {
  struct Case {
    const char* name;
    std::vector<ProxyConfig> detected;
    // Keyed by the configuration's source, so each proxy can answer differently.
    std::map<std::wstring, Outcome> outcomes;
    bool connected;
    HRESULT hr;
    int status;
    std::string body;
    std::vector<std::wstring> tried;
  } cases[] = {
      {"no detector record: one attempt with the fall-back", {},
       {{L"auto", {S_OK, 200, "hi"}}}, true, S_OK, 200, "hi", {L"auto/"}},
      {"502 then connection failure: the first is reported",
       {Named(L"IE", L"p:1")},
       {{L"IE", {S_OK, 502, "bad gateway"}}, {L"auto", {kCannotConnect, 0, ""}}},
       true, static_cast<HRESULT>(0x800421F6), 502, "bad gateway",
       {L"IE/p:1", L"auto/"}},
      {"connection failure then 200", {Named(L"IE", L"p:1")},
       {{L"IE", {kCannotConnect, 0, ""}}, {L"auto", {S_OK, 200, "ok"}}}, true,
       S_OK, 200, "ok", {L"IE/p:1", L"auto/"}},
      {"404 stops the walk", {Named(L"IE", L"p:1")},
       {{L"IE", {S_OK, 404, "nf"}}, {L"auto", {S_OK, 200, "ok"}}}, true,
       static_cast<HRESULT>(0x80042194), 404, "nf", {L"IE/p:1"}},
      {"304 is success", {}, {{L"auto", {S_OK, 304, ""}}}, true, S_OK, 304, "",
       {L"auto/"}},
      {"204 is success", {}, {{L"auto", {S_OK, 204, ""}}}, true, S_OK, 204, "",
       {L"auto/"}},
      {"stopped before traffic", {}, {{L"auto", {S_FALSE, 0, ""}}}, true,
       NET_E_HTTP_STATUS_OTHER, 0, "", {L"auto/"}},
      {"status outside the known range", {}, {{L"auto", {S_OK, 600, ""}}},
       true, NET_E_HTTP_STATUS_OTHER, 600, "", {L"auto/"}},
      {"failure on a machine without a connection", {Named(L"IE", L"p:1")},
       {}, false, NET_E_NO_CONNECTION, 0, "", {L"IE/p:1", L"auto/"}},
      {"cancelled request ends at once", {Named(L"IE", L"p:1")},
       {{L"IE", {NET_E_CANCELLED, 0, ""}}}, true, NET_E_CANCELLED, 0, "",
       {L"IE/p:1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::wstring> tried;
    TestableNetworkRequest request;
    request.connected = c.connected;
    for (const ProxyConfig& config : c.detected)
      request.config.AddDetector(new ListDetector(config));
    request.AddHttpRequest(new ScriptedRequest(c.outcomes, &tried));
    // Old content in the buffer: the cases that expect an empty body also prove that Get removes
    // it.
    std::vector<uint8_t> body = {'o', 'l', 'd'};
    EXPECT_EQ(c.hr, request.Get(L"http://r.test/ping", &body));
    EXPECT_EQ(c.status, request.http_status_code());
    EXPECT_EQ(c.body, Text(body));
    // Comparing the whole list catches both a configuration skipped and one tried after the walk
    // should have ended.
    EXPECT_EQ(c.tried, tried);
    EXPECT_TRUE(request.waits.empty()) << "no retries: never a back-off";
  }
}

TEST(NetworkRequestTest, ConfiguresEachRequestBeforeSending) {
  std::vector<std::wstring> tried;
  TestableNetworkRequest request;
  // The raw pointer stays usable after the hand-over because the request object, which owns it,
  // lives to the end of the test.
  ScriptedRequest* scripted =
      new ScriptedRequest({{L"auto", {S_OK, 200, "x"}}}, &tried);
  request.AddHttpRequest(scripted);
  std::vector<uint8_t> body;
  ASSERT_EQ(S_OK, request.Get(L"http://r.test/a?b=c", &body));
  // One configuration and one request mean one send, so the string holds exactly one round of
  // setters, with the configuration last.
  EXPECT_EQ(L"session,buffer,url,file,priority,callback,headers,config,",
            scripted->setters);
  EXPECT_EQ(kSession, scripted->session_);
  EXPECT_EQ(L"http://r.test/a?b=c", scripted->url_);
  EXPECT_EQ(L"status 200", request.response_headers());
}

// Records that differ only in their source count as equal, and the earlier one stays. FireFox's
// p:1 goes because Zorvan has the same proxy. The IE record asks for auto-detection just as the
// fall-back does, so the fall-back goes and "auto/" never shows up.
TEST(NetworkRequestTest, DuplicatesRemovedAndTheFallBackDroppedBehindAnEqualRecord) {
  ProxyConfig ie_auto;
  ie_auto.source = L"IE";
  ie_auto.auto_detect = true;
  std::vector<std::wstring> tried;
  TestableNetworkRequest request;
  request.config.AddDetector(new ListDetector(Named(L"Zorvan", L"p:1")));
  request.config.AddDetector(new ListDetector(Named(L"FireFox", L"p:1")));
  request.config.AddDetector(new ListDetector(ie_auto));
  // No outcome is scripted, so every attempt fails and the walk visits everything left in the
  // list.
  request.AddHttpRequest(new ScriptedRequest({}, &tried));
  std::vector<uint8_t> body;
  EXPECT_EQ(kCannotConnect, request.Get(L"http://r.test/", &body));
  EXPECT_EQ(std::vector<std::wstring>({L"Zorvan/p:1", L"IE/"}), tried);
}

// Both requests run on the same single configuration, the fall-back. The first half shows a later
// success replacing the first request's 503; the second half shows that 503 surviving a later
// connection failure.
TEST(NetworkRequestTest, SecondRequestIsTriedAndTheFirstRequestsErrorReported) {
  std::vector<std::wstring> tried_first, tried_second;
  TestableNetworkRequest request;
  request.AddHttpRequest(
      new ScriptedRequest({{L"auto", {S_OK, 503, "busy"}}}, &tried_first));
  request.AddHttpRequest(
      new ScriptedRequest({{L"auto", {S_OK, 200, "fine"}}}, &tried_second));
  std::vector<uint8_t> body;
  EXPECT_EQ(S_OK, request.Get(L"http://r.test/", &body));
  EXPECT_EQ("fine", Text(body));

  TestableNetworkRequest failing;
  failing.AddHttpRequest(
      new ScriptedRequest({{L"auto", {S_OK, 503, "busy"}}}, &tried_first));
  failing.AddHttpRequest(
      new ScriptedRequest({{L"auto", {kCannotConnect, 0, ""}}}, &tried_second));
  // The buffer still holds "fine" from the Get above, so finding "busy" below proves that it was
  // replaced by the first request's body.
  EXPECT_EQ(NET_E_HTTP_STATUS_BASE + 503, failing.Get(L"http://r.test/", &body));
  EXPECT_EQ(503, failing.http_status_code());
  EXPECT_EQ("busy", Text(body));
}

// Waits fall between passes: four passes with status 500 need three of them, 5000, 10000 and
// 20000. In the last case 0x40000000 is waited once, then found too large to double, so Get ends
// with the overflow error before a second detection.
TEST(NetworkRequestTest, RetriesBackOffAndStopOnA4xxStatus) {
  struct Case {
    const char* name;
    Outcome outcome;
    int retries;
    int first_wait;
    HRESULT hr;
    std::vector<DWORD> waits;
    int passes;
  } cases[] = {
      {"5xx: every pass, doubling waits", {S_OK, 500, ""}, 3, 5000,
       NET_E_HTTP_STATUS_BASE + 500, {5000, 10000, 20000}, 4},
      {"4xx: one pass", {S_OK, 403, ""}, 3, 5000, NET_E_HTTP_STATUS_BASE + 403,
       {}, 1},
      {"success: one pass", {S_OK, 200, ""}, 3, 5000, S_OK, {}, 1},
      {"wait too long to double", {S_OK, 500, ""}, 3, 0x40000000,
       HRESULT_FROM_WIN32(ERROR_ARITHMETIC_OVERFLOW), {0x40000000}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int detections = 0;
    std::vector<std::wstring> tried;
    TestableNetworkRequest request;
    request.set_retries(c.retries, c.first_wait);
    request.config.AddDetector(new ListDetector(Named(L"IE", L"p:1"), &detections));
    // Both sources share the outcome, so every attempt of a pass ends alike. A 403, unlike a 404,
    // does not end the walk: both configurations are tried, but no second pass follows.
    request.AddHttpRequest(new ScriptedRequest(
        {{L"IE", c.outcome}, {L"auto", c.outcome}}, &tried));
    std::vector<uint8_t> body;
    EXPECT_EQ(c.hr, request.Get(L"http://r.test/", &body));
    EXPECT_EQ(c.waits, request.waits);
    // The detector is asked once per pass, so its call count stands for the number of passes.
    EXPECT_EQ(c.passes, detections) << "fresh configurations every pass";
  }
}

// The event is set before Get, so the check at the top of the first pass returns before proxies
// are detected or anything is sent.
TEST(NetworkRequestTest, CancelEventStopsBeforeAnyAttempt) {
  std::vector<std::wstring> tried;
  TestableNetworkRequest request;
  request.AddHttpRequest(new ScriptedRequest({}, &tried));
  ::SetEvent(request.cancel_event());
  std::vector<uint8_t> body;
  EXPECT_EQ(NET_E_CANCELLED, request.Get(L"http://r.test/", &body));
  EXPECT_TRUE(tried.empty());
}

// Tells whether the calling thread is impersonating: OpenThreadToken fails on a thread without a
// token of its own. The TRUE argument makes the access check use the process's identity instead of
// the impersonated one.
bool ThreadHasToken() {
  HANDLE token = nullptr;
  if (!::OpenThreadToken(::GetCurrentThread(), TOKEN_QUERY, TRUE, &token))
    return false;
  ::CloseHandle(token);
  return true;
}

// Checks that the token is on the thread during the send and gone afterwards. The token is a copy
// of the process's own, so no second account is needed.
TEST(NetworkRequestTest, SendsWhileImpersonatingTheSessionToken) {
  HANDLE process_token = nullptr, token = nullptr;
  ASSERT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_DUPLICATE,
                                 &process_token));
  ASSERT_TRUE(::DuplicateTokenEx(
      process_token, TOKEN_QUERY | TOKEN_IMPERSONATE | TOKEN_DUPLICATE, nullptr,
      SecurityImpersonation, TokenPrimary, &token));
  ::CloseHandle(process_token);

  // The null round is the counterpart: with no session token, the thread must stay without one
  // during the send too.
  for (HANDLE session_token : {token, static_cast<HANDLE>(nullptr)}) {
    SCOPED_TRACE(session_token ? "token" : "no token");
    std::vector<std::wstring> tried;
    TestableNetworkRequest request(session_token);
    ScriptedRequest* scripted =
        new ScriptedRequest({{L"auto", {S_OK, 200, ""}}}, &tried);
    // Starts false and is set only by the hook, so the token round also fails if the hook never
    // runs.
    bool impersonating = false;
    scripted->on_send = [&] { impersonating = ThreadHasToken(); };
    request.AddHttpRequest(scripted);
    std::vector<uint8_t> body;
    EXPECT_EQ(S_OK, request.Get(L"http://r.test/", &body));
    EXPECT_EQ(session_token != nullptr, impersonating);
    // The impersonation is scoped to DoSendWithRetries, so it has ended by the time Get returns.
    EXPECT_FALSE(ThreadHasToken()) << "reverted after the send";
  }
  ::CloseHandle(token);
}

// Tests both edges of the mapped range. 100 is 0x64 and 505 is 0x1F9, which appear in the low
// digits of the results, while 99 and 506 lie just outside. 0 is the status of an attempt that got
// no answer.
TEST(NetworkRequestTest, StatusMapping) {
  EXPECT_EQ(S_OK, HResultFromHttpStatus(200));
  EXPECT_EQ(S_OK, HResultFromHttpStatus(206));
  EXPECT_EQ(static_cast<HRESULT>(0x80042064), HResultFromHttpStatus(100));
  EXPECT_EQ(static_cast<HRESULT>(0x800421F9), HResultFromHttpStatus(505));
  EXPECT_EQ(NET_E_HTTP_STATUS_OTHER, HResultFromHttpStatus(99));
  EXPECT_EQ(NET_E_HTTP_STATUS_OTHER, HResultFromHttpStatus(506));
  EXPECT_EQ(NET_E_HTTP_STATUS_OTHER, HResultFromHttpStatus(0));
}

}  // namespace
}  // namespace quelm
