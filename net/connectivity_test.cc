// The connectivity judgement on interface tables, and every way through the
// reading of the table, with GetIfTable played by a fake.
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

// What the fake GetIfTable answers, set by each case.
struct IfTableScript {
  DWORD probe_result;           // to the size probe (no table)
  DWORD second_result;          // to the call with the table
  std::vector<Row> rows;        // the table the second call fills in
  int calls = 0;
  ULONG probed_size = 0;        // the size the probe reported
  ULONG size_given = 0;         // the size the second call was given
  bool sorted_asked = false;
};
IfTableScript* g_if_table = nullptr;

ULONG TableSize(size_t rows) {
  return static_cast<ULONG>(sizeof(MIB_IFTABLE) + rows * sizeof(MIB_IFROW));
}

DWORD WINAPI FakeGetIfTable(PMIB_IFTABLE table, PULONG size, BOOL order) {
  IfTableScript& s = *g_if_table;
  ++s.calls;
  s.sorted_asked |= order != FALSE;
  if (!table) {
    *size = s.probed_size = TableSize(s.rows.size());
    return s.probe_result;
  }
  s.size_given = *size;
  if (s.second_result != NO_ERROR) return s.second_result;
  if (*size < TableSize(s.rows.size())) return ERROR_INSUFFICIENT_BUFFER;
  table->dwNumEntries = static_cast<DWORD>(s.rows.size());
  for (size_t i = 0; i < s.rows.size(); ++i) {
    table->table[i] = MIB_IFROW();
    table->table[i].dwType = s.rows[i].type;
    table->table[i].dwOperStatus = s.rows[i].status;
  }
  return NO_ERROR;
}

// Every way through IsMachineConnected: an answer it cannot use means
// "connected" (the caller must not claim the machine is offline); a table
// that was read is judged.
TEST(ConnectivityTest, UnreadableTableCountsAsConnectedAndAReadTableIsJudged) {
  const DWORD kLoop = IF_TYPE_SOFTWARE_LOOPBACK, kEth = IF_TYPE_ETHERNET_CSMACD;
  const DWORD kUp = MIB_IF_OPER_STATUS_OPERATIONAL;
  const DWORD kDown = MIB_IF_OPER_STATUS_NON_OPERATIONAL;
  const DWORD kShort = ERROR_INSUFFICIENT_BUFFER;
  struct Case {
    const char* name;
    DWORD probe_result;
    DWORD second_result;
    std::vector<Row> rows;
    bool connected;
    int calls;
  } cases[] = {
      {"probe answers no error", NO_ERROR, NO_ERROR, {{kLoop, kUp}}, true, 1},
      {"probe answers not supported", ERROR_NOT_SUPPORTED, NO_ERROR, {{kLoop, kUp}}, true, 1},
      {"probe answers no data", ERROR_NO_DATA, NO_ERROR, {}, true, 1},
      {"second call fails", kShort, ERROR_NOT_SUPPORTED, {{kLoop, kUp}}, true, 2},
      {"table grew between the calls", kShort, kShort, {{kLoop, kUp}}, true, 2},
      {"table: loopback only", kShort, NO_ERROR, {{kLoop, kUp}}, false, 2},
      {"table: empty", kShort, NO_ERROR, {}, false, 2},
      {"table: ethernet down", kShort, NO_ERROR, {{kLoop, kUp}, {kEth, kDown}}, false, 2},
      {"table: ethernet up", kShort, NO_ERROR, {{kLoop, kUp}, {kEth, kUp}}, true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IfTableScript script;
    script.probe_result = c.probe_result;
    script.second_result = c.second_result;
    script.rows = c.rows;
    g_if_table = &script;
    EXPECT_EQ(c.connected, IsMachineConnected(&FakeGetIfTable));
    EXPECT_EQ(c.calls, script.calls);
    EXPECT_FALSE(script.sorted_asked);
    if (c.calls == 2) {
      EXPECT_GE(script.size_given, script.probed_size);
    }
    g_if_table = nullptr;
  }
  // Without the IP helper the answer is unknown, too.
  EXPECT_TRUE(IsMachineConnected(nullptr));
}

}  // namespace
}  // namespace quelm
