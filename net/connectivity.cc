#include "net/connectivity.h"

#include <memory>

#include "base/system_library.h"
#include "base/zero_initialized.h"

namespace quelm {

namespace {

// Loaded once, on the thread that first asks, and kept for the life of the
// process. In .bss by name: with data sections each would take a .data
// section.
ZORVAN_ZERO_INITIALIZED HMODULE g_iphlpapi;
ZORVAN_ZERO_INITIALIZED bool g_iphlpapi_tried;

GetIfTableFunction LoadGetIfTable() {
  if (!g_iphlpapi_tried) {
    g_iphlpapi = LoadSystemLibrary(L"iphlpapi.dll");
    g_iphlpapi_tried = true;
  }
  return GetProcAddressAs<GetIfTableFunction>(g_iphlpapi, "GetIfTable");
}

}  // namespace

bool AnyInterfaceConnected(const MIB_IFTABLE& table) {
  for (DWORD i = 0; i < table.dwNumEntries; ++i) {
    const MIB_IFROW& row = table.table[i];
    if (row.dwType == IF_TYPE_SOFTWARE_LOOPBACK) continue;
    if (row.dwOperStatus == MIB_IF_OPER_STATUS_CONNECTED ||
        row.dwOperStatus == MIB_IF_OPER_STATUS_OPERATIONAL)
      return true;
  }
  return false;
}

bool IsMachineConnected() { return IsMachineConnected(LoadGetIfTable()); }

bool IsMachineConnected(GetIfTableFunction get_if_table) {
  if (!get_if_table) return true;
  ULONG size = 0;
  if (get_if_table(nullptr, &size, FALSE) != ERROR_INSUFFICIENT_BUFFER)
    return true;
  if (size < sizeof(MIB_IFTABLE)) size = sizeof(MIB_IFTABLE);
  // MIB_IFTABLE holds DWORDs: keep the buffer aligned for them.
  std::unique_ptr<DWORD[]> buffer(
      new DWORD[(size + sizeof(DWORD) - 1) / sizeof(DWORD)]);
  PMIB_IFTABLE table = reinterpret_cast<PMIB_IFTABLE>(buffer.get());
  if (get_if_table(table, &size, FALSE) != NO_ERROR) return true;
  return AnyInterfaceConnected(*table);
}

}  // namespace quelm
