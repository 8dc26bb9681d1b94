// The client registry in a program that registers no client of its own.
#include "net/http_client.h"

#include <gtest/gtest.h>

namespace quelm {
namespace {

int g_created_kind = -1;

template <int kind>
HttpClient* RecordingCreator() {
  g_created_kind = kind;
  return nullptr;
}

// One test, because the registry cannot be emptied again: the steps depend on
// running in this order.
TEST(HttpClientRegistryTest, PrefersKindZeroThenKindOneAndKeepsFirstEntry) {
  EXPECT_EQ(nullptr, CreateHttpClient());
  EXPECT_EQ(-1, g_created_kind);

  EXPECT_TRUE(RegisterHttpClientCreator(5, &RecordingCreator<5>));
  CreateHttpClient();
  EXPECT_EQ(-1, g_created_kind) << "only kinds 0 and 1 are asked for";

  EXPECT_TRUE(RegisterHttpClientCreator(1, &RecordingCreator<1>));
  CreateHttpClient();
  EXPECT_EQ(1, g_created_kind);

  EXPECT_TRUE(RegisterHttpClientCreator(kWinHttpClientKind,
                                        &RecordingCreator<0>));
  EXPECT_FALSE(RegisterHttpClientCreator(kWinHttpClientKind,
                                         &RecordingCreator<7>));
  CreateHttpClient();
  EXPECT_EQ(0, g_created_kind);
}

}  // namespace
}  // namespace quelm

#include "net/network_config.h"

namespace quelm {
namespace {

// Whatever this program registered, no creator here makes a client.
TEST(HttpClientRegistryTest, NetworkConfigWithoutAClientIsUnexpected) {
  NetworkConfig config;
  EXPECT_EQ(E_UNEXPECTED, config.Initialize(nullptr));
  EXPECT_FALSE(config.initialized());
}

}  // namespace
}  // namespace quelm

#include "net/proxy_detectors.h"

namespace quelm {
namespace {

TEST(HttpClientRegistryTest, WinHttpDetectorsWithoutAClientAreUnexpected) {
  ProxyConfig config;
  EXPECT_EQ(E_UNEXPECTED, IEProxyDetector([] { return false; }).Detect(&config));
  EXPECT_EQ(E_UNEXPECTED, DefaultProxyDetector().Detect(&config));
  EXPECT_EQ(L"", config.source);
}

}  // namespace
}  // namespace quelm
