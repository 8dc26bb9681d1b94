// libFuzzer entry for the profiles.ini text handling that is ours (walking
// the list of section names, making a profile directory from a Path value),
// built on the build machine by scripts/fuzz. The input is UTF-16 units: the
// first says how many of the rest form the section list (as the platform
// fills it, but not trusted to be ended), the others are a Path value.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "net/profile_paths.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<wchar_t> units;
  for (size_t i = 0; i + 1 < size; i += 2) units.push_back(static_cast<wchar_t>(data[i] | data[i + 1] << 8));
  if (units.empty()) return 0;
  size_t list_size = units[0] % 128;
  if (list_size > units.size() - 1) list_size = units.size() - 1;
  // Exact size, so that a read past the list is caught.
  std::unique_ptr<wchar_t[]> list(new wchar_t[list_size ? list_size : 1]);
  for (size_t i = 0; i < list_size; ++i) list[i] = units[1 + i];

  // The names come one after another, each ended inside the list, until an
  // empty name or the end of what is ended.
  size_t at = 0, expected_at = 0;
  while (const wchar_t* name = quelm::NextSectionName(list.get(), list_size, &at)) {
    Check(name == list.get() + expected_at && *name != 0);
    const size_t length = std::wcslen(name);
    Check(expected_at + length < list_size);
    expected_at += length + 1;
    Check(at == expected_at);
    const bool install = quelm::IsInstallSection(name);
    std::wstring lowered(name, length < 7 ? length : 7);
    for (wchar_t& c : lowered) c = (c >= L'A' && c <= L'Z') ? c + 32 : c;
    Check(install == (lowered == L"install"));
  }
  Check(at == expected_at);
  Check(expected_at >= list_size || list[expected_at] == 0 ||
        std::find(list.get() + expected_at, list.get() + list_size, 0) == list.get() + list_size);

  const std::wstring base = L"C:\\Users\\u\\AppData\\Roaming\\Mozilla\\Firefox\\";
  std::wstring path(units.begin() + 1 + list_size, units.end());
  path = path.substr(0, std::wcslen(path.c_str()));  // a value ends at its NUL
  for (bool relative : {false, true}) {
    std::wstring directory = L"stale";
    quelm::ProfileDirectory(base, path.c_str(), relative, &directory);
    const size_t prefix = relative && !path.empty() ? base.size() : 0;
    Check(directory.size() == prefix + path.size());
    Check(directory.compare(0, prefix, base, 0, prefix) == 0);
    for (size_t i = 0; i < path.size(); ++i) {
      Check(directory[prefix + i] == (path[i] == L'/' ? L'\\' : path[i]));
    }
  }
  if (quelm::IsAbsoluteProfilePath(path.c_str())) {
    Check(path[0] == L'\\' || path[0] == L'/' || path[1] == L':');
  }
  return 0;
}
