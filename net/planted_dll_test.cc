// Safe loading of WinHTTP with planted DLLs beside the program. This
// program's folder holds the tests' own "winhttp.dll" and "winhttp5.dll"
// (planted_dll.cc, copied from fixtures/planted by the build), and ctest runs
// it with Wine told to prefer native DLLs for both names, so that a load by
// bare name finds them there, as Windows would in a Downloads folder. Each
// leaves a marker file in ZORVAN_PLANTED_MARKER_DIR when it is loaded.
//
// A program of its own: WinHTTP must not have been loaded in the process
// before the request below, or a load by bare name would simply get the
// module already loaded and the test could not tell the two loads apart.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/loopback_server.h"
#include "net/network_config.h"
#include "net/network_request.h"
#include "net/network_startup.h"
#include "net/simple_request.h"
#include "net/winhttp.h"

namespace quelm {
namespace {

std::wstring ProgramFolder() {
  wchar_t buffer[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, buffer, MAX_PATH);
  std::wstring path(buffer);
  return path.substr(0, path.find_last_of(L"\\/"));
}

class PlantedDllTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, temp);
    markers_ = std::wstring(temp) + L"zorvan_planted_" +
               std::to_wstring(::GetCurrentProcessId());
    ASSERT_TRUE(::CreateDirectoryW(markers_.c_str(), nullptr));
    ASSERT_TRUE(::SetEnvironmentVariableW(L"ZORVAN_PLANTED_MARKER_DIR",
                                          markers_.c_str()));
  }
  void TearDown() override {
    ::SetEnvironmentVariableW(L"ZORVAN_PLANTED_MARKER_DIR", nullptr);
    for (const wchar_t* dll : {L"winhttp.dll", L"winhttp5.dll"})
      ::DeleteFileW(Marker(dll).c_str());
    ::RemoveDirectoryW(markers_.c_str());
  }

  std::wstring Marker(const wchar_t* dll) const {
    return markers_ + L"\\" + dll + L".loaded";
  }
  bool Loaded(const wchar_t* dll) const {
    return ::GetFileAttributesW(Marker(dll).c_str()) != INVALID_FILE_ATTRIBUTES;
  }

  std::wstring markers_;
};

// The control: if nothing were planted, or Wine ignored the planted DLLs,
// the next test would pass whatever the program's loader did.
TEST_F(PlantedDllTest, ALoadByBareNameBesideThisProgramTakesThePlantedDlls) {
  const std::wstring probe = ProgramFolder() + L"\\net_planted_probe.exe";
  std::wstring command_line = L"\"" + probe + L"\" winhttp winhttp5";
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  ASSERT_TRUE(::CreateProcessW(probe.c_str(), &command_line[0], nullptr,
                               nullptr, FALSE, 0, nullptr, nullptr, &startup,
                               &process));
  ::CloseHandle(process.hThread);
  EXPECT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(process.hProcess, 60000));
  DWORD failed_loads = 99;
  ::GetExitCodeProcess(process.hProcess, &failed_loads);
  ::CloseHandle(process.hProcess);
  EXPECT_EQ(0u, failed_loads);
  EXPECT_TRUE(Loaded(L"winhttp.dll"));
  EXPECT_TRUE(Loaded(L"winhttp5.dll"));
}

// The failure ping's path: the network start-up, then a network request on
// the process-wide session. WinHTTP comes from the system directory, neither
// planted DLL is ever loaded, and the request reaches the server.
TEST_F(PlantedDllTest, RequestThroughTheProgramsLoaderNeverLoadsThem) {
  ASSERT_NE(0, testing_server::Port()) << "run through run_with_http_server.py";
  ASSERT_EQ(nullptr, ::GetModuleHandleW(L"winhttp.dll"))
      << "loaded before the test: the test cannot tell the loads apart";

  const HRESULT started = InitializeNetworkConfig();
  HRESULT sent = E_FAIL;
  std::vector<uint8_t> body;
  if (SUCCEEDED(started)) {
    NetworkConfig& config = NetworkConfig::Instance();
    NetworkRequest request(config.session_handle(), config.session_token());
    request.AddHttpRequest(new SimpleRequest);
    sent = request.Get(testing_server::Url(L"/echo"), &body);
  }
  // First, whatever became of the request: a planted DLL may well fail it
  // (these export nothing), or forward everything and let it pass.
  EXPECT_FALSE(Loaded(L"winhttp.dll"));
  EXPECT_FALSE(Loaded(L"winhttp5.dll"));
  EXPECT_EQ(nullptr, ::GetModuleHandleW(L"winhttp5.dll"));

  ASSERT_EQ(S_OK, started);
  ASSERT_EQ(S_OK, sent);
  const std::string echo(body.begin(), body.end());
  EXPECT_EQ(0u, echo.find("GET /echo")) << echo;
  EXPECT_NE(std::string::npos, echo.find("User-Agent: Zorvan Updater/")) << echo;
  wchar_t system[MAX_PATH] = {};
  ASSERT_NE(0u, ::GetSystemDirectoryW(system, MAX_PATH));
  wchar_t path[MAX_PATH] = {};
  ASSERT_NE(0u, ::GetModuleFileNameW(LoadedWinHttpModule(), path, MAX_PATH));
  EXPECT_EQ(0, lstrcmpiW(path, (std::wstring(system) + L"\\winhttp.dll").c_str()))
      << path;
}

}  // namespace
}  // namespace quelm
