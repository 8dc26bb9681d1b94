#include "net/proxy_config.h"

namespace quelm {

int ProxyConfig::Kind() const {
  if (auto_detect || !auto_config_url.empty()) return kAuto;
  if (!proxy.empty()) return kNamed;
  return kDirect;
}

uint32_t Fnv1Hash(const std::wstring& text) {
  uint32_t hash = 0x811C9DC5u;
  for (wchar_t unit : text) {
    hash *= 0x01000193u;
    hash ^= static_cast<uint16_t>(unit);
  }
  return hash;
}

uint32_t DuplicateKey(const ProxyConfig& config) {
  return Fnv1Hash(config.proxy_bypass) ^ Fnv1Hash(config.proxy) ^
         Fnv1Hash(config.auto_config_url) ^ (config.auto_detect ? 1u : 0u) ^
         0xDEADBEEFu;
}

void RemoveDuplicates(std::vector<ProxyConfig>* configs) {
  // A handful of configurations at most: comparing with the keys of those
  // kept so far costs less code than a set, or a list of the keys.
  std::vector<ProxyConfig> kept;
  for (const ProxyConfig& config : *configs) {
    const uint32_t key = DuplicateKey(config);
    bool duplicate = false;
    for (const ProxyConfig& earlier : kept)
      duplicate = duplicate || DuplicateKey(earlier) == key;
    if (!duplicate) kept.push_back(config);
  }
  configs->swap(kept);
}

}  // namespace quelm
