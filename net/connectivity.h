// Whether the machine has a network interface up other than the loopback one,
// from the IP helper's interface table (the IP helper is loaded at run time
// from the system directory).
#ifndef ZORVAN_NET_CONNECTIVITY_H_
#define ZORVAN_NET_CONNECTIVITY_H_

#include <windows.h>
#include <iphlpapi.h>

namespace quelm {

// True when the interface table cannot be read (the answer is then unknown,
// and a caller should not claim that the machine is offline).
bool IsMachineConnected();

// GetIfTable of the IP helper.
using GetIfTableFunction = DWORD(WINAPI*)(PMIB_IFTABLE table, PULONG size, BOOL order);

// IsMachineConnected with the interface table read through get_if_table (null:
// the IP helper could not be loaded), so that a test can play every answer.
bool IsMachineConnected(GetIfTableFunction get_if_table);

// The judgement on a table: some row that is not the software loopback is
// connected or operational. An empty table gives false.
bool AnyInterfaceConnected(const MIB_IFTABLE& table);

}  // namespace quelm

#endif  // ZORVAN_NET_CONNECTIVITY_H_
