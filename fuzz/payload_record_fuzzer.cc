// libFuzzer entry for the embedded file record parser, built on the build
// machine by scripts/fuzz.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "setup/payload_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy, so that AddressSanitizer catches a read past the end.
  std::vector<uint8_t> resource(data, data + size);
  RecordView view;
  if (ParseRecord(resource.data(), resource.size(), &view) != RecordStatus::kOk) return 0;
  // An accepted record lies wholly inside the resource and has a safe name.
  const uint8_t* begin = resource.data();
  const uint8_t* end = begin + resource.size();
  const uint8_t* name = reinterpret_cast<const uint8_t*>(view.name);
  if (name < begin || name + view.name_length > end) __builtin_trap();
  if (view.data < begin || view.data + view.data_size > end) __builtin_trap();
  if (!IsSafeRecordName(view.name, view.name_length)) __builtin_trap();
  volatile uint8_t sink = 0;
  for (size_t i = 0; i < view.name_length; ++i) sink = sink ^ name[i];
  if (view.data_size) sink = sink ^ view.data[view.data_size - 1];
  return 0;
}
