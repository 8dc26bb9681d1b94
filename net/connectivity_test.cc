// The connectivity judgement on interface tables, and the real call.
#include "net/connectivity.h"

#include <gtest/gtest.h>

#include <vector>

namespace quelm {
namespace {

struct Row {
  DWORD type;
  DWORD status;
};

bool Judge(const std::vector<Row>& rows) {
  std::vector<char> buffer(sizeof(MIB_IFTABLE) + rows.size() * sizeof(MIB_IFROW));
  MIB_IFTABLE* table = reinterpret_cast<MIB_IFTABLE*>(buffer.data());
  table->dwNumEntries = static_cast<DWORD>(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    table->table[i].dwType = rows[i].type;
    table->table[i].dwOperStatus = rows[i].status;
  }
  return AnyInterfaceConnected(*table);
}

TEST(ConnectivityTest, OnlyANonLoopbackInterfaceThatIsUpCounts) {
  const DWORD kLoop = IF_TYPE_SOFTWARE_LOOPBACK, kEth = IF_TYPE_ETHERNET_CSMACD;
  struct Case {
    const char* name;
    std::vector<Row> rows;
    bool connected;
  } cases[] = {
      {"empty table", {}, false},
      {"loopback only, up", {{kLoop, MIB_IF_OPER_STATUS_OPERATIONAL}}, false},
      {"ethernet operational",
       {{kLoop, MIB_IF_OPER_STATUS_OPERATIONAL},
        {kEth, MIB_IF_OPER_STATUS_OPERATIONAL}},
       true},
      {"ethernet connected", {{kEth, MIB_IF_OPER_STATUS_CONNECTED}}, true},
      {"ethernet down",
       {{kEth, MIB_IF_OPER_STATUS_DISCONNECTED},
        {kEth, MIB_IF_OPER_STATUS_NON_OPERATIONAL},
        {kLoop, MIB_IF_OPER_STATUS_CONNECTED}},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.connected, Judge(c.rows));
  }
}

TEST(ConnectivityTest, RealInterfaceTableGivesAnAnswer) {
  // Whatever the machine has: the call must come back, and say so.
  const bool connected = IsMachineConnected();
  printf("IsMachineConnected under this Wine: %s\n", connected ? "yes" : "no");
}

}  // namespace
}  // namespace quelm
