// Proxy configuration kinds and the duplicate key.
#include "net/proxy_config.h"

#include <gtest/gtest.h>

namespace quelm {
namespace {

// Takes the fields in declaration order, so the script comes before proxy and bypass in the cases
// below.
ProxyConfig Config(const wchar_t* source, bool auto_detect,
                   const wchar_t* script, const wchar_t* proxy,
                   const wchar_t* bypass) {
  ProxyConfig config;
  config.source = source;
  config.auto_detect = auto_detect;
  config.auto_config_url = script;
  config.proxy = proxy;
  config.proxy_bypass = bypass;
  return config;
}

// The auto cases also name a proxy, which shows that automatic settings win over it; a bypass list
// alone still counts as direct.
TEST(ProxyConfigTest, KindIsAutoThenNamedThenDirect) {
  EXPECT_EQ(ProxyConfig::kDirect, ProxyConfig().Kind());
  EXPECT_EQ(1, ProxyConfig::kDirect);
  EXPECT_EQ(3, ProxyConfig::kNamed);
  EXPECT_EQ(ProxyConfig::kAuto, Config(L"", true, L"", L"p:1", L"").Kind());
  EXPECT_EQ(ProxyConfig::kAuto,
            Config(L"", false, L"http://wpad/x.pac", L"p:1", L"").Kind());
  EXPECT_EQ(ProxyConfig::kNamed, Config(L"", false, L"", L"p:1", L"").Kind());
  EXPECT_EQ(ProxyConfig::kDirect,
            Config(L"", false, L"", L"", L"<local>").Kind());
}

TEST(ProxyConfigTest, Fnv1Hash) {
  EXPECT_EQ(0x811C9DC5u, Fnv1Hash(L""));
  // One unit: (basis * prime) xor unit, modulo 2^32.
  EXPECT_EQ((0x811C9DC5u * 0x01000193u) ^ 0x61u, Fnv1Hash(L"a"));
  EXPECT_EQ(0x050C5D7Eu, Fnv1Hash(L"a"));
  // Multiplying between units makes the hash depend on their order.
  EXPECT_NE(Fnv1Hash(L"ab"), Fnv1Hash(L"ba"));
  // Two of the three equal hashes cancel out, leaving 0x811C9DC5 ^ 0xDEADBEEF = 0x5FB1232A.
  EXPECT_EQ(0x811C9DC5u ^ 0x811C9DC5u ^ 0x811C9DC5u ^ 0xDEADBEEFu,
            DuplicateKey(ProxyConfig()));
}

// Xor ignores order, so swapping proxy and bypass gives the same key and the second configuration
// is dropped although its settings differ. Auto-detect flips only the lowest bit, enough to tell
// it from direct.
TEST(ProxyConfigTest, RemoveDuplicatesKeepsTheFirstOfEachKey) {
  struct Case {
    const char* name;
    ProxyConfig first, second;
    bool duplicates;
  } cases[] = {
      {"only the source differs", Config(L"IE", false, L"", L"p:80", L"b"),
       Config(L"FireFox", false, L"", L"p:80", L"b"), true},
      {"proxy and bypass swapped", Config(L"IE", false, L"", L"p:80", L"b"),
       Config(L"IE", false, L"", L"b", L"p:80"), true},
      {"auto-detect versus a script URL",
       Config(L"IE", true, L"", L"", L""),
       Config(L"IE", false, L"http://s/p.pac", L"", L""), false},
      {"auto-detect versus direct", Config(L"IE", true, L"", L"", L""),
       Config(L"IE", false, L"", L"", L""), false},
      {"different proxies", Config(L"IE", false, L"", L"p:80", L""),
       Config(L"IE", false, L"", L"p:81", L""), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.duplicates, DuplicateKey(c.first) == DuplicateKey(c.second));
    // The repeated first entry is a duplicate in every case, so two remain when the pair differs
    // and one when it does not.
    std::vector<ProxyConfig> configs = {c.first, c.second, c.first};
    RemoveDuplicates(&configs);
    ASSERT_EQ(c.duplicates ? 1u : 2u, configs.size());
    // Where only the source differs, this shows that the earlier one, IE, was kept.
    EXPECT_EQ(c.first.source, configs[0].source);
    EXPECT_EQ(c.first.proxy, configs[0].proxy);
  }
  std::vector<ProxyConfig> none;
  RemoveDuplicates(&none);
  EXPECT_TRUE(none.empty());
}

}  // namespace
}  // namespace quelm
