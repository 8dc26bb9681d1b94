// SendFailurePing: tells the report server that this run failed, with one GET
// through the network request's proxy walk. Called once at the end of every
// failed run; the caller ignores the result.
#ifndef ZORVAN_REPORT_SEND_FAILURE_PING_H_
#define ZORVAN_REPORT_SEND_FAILURE_PING_H_

#include <windows.h>

#include <stdint.h>

// Takes the brand from `command_line`, sets up the process-wide network
// configuration (its failure is returned at once: nothing is sent and no user
// id is made), builds the URL (BuildFailurePingUrlForBrand; kUrlTooLong when
// it would be too long, and nothing is sent) and returns the GET's result.
HRESULT SendFailurePing(const wchar_t* command_line, uint32_t error_code);

#endif  // ZORVAN_REPORT_SEND_FAILURE_PING_H_
