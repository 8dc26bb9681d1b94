// The report host of the report code's test programs; a stub gets its own
// from cmake/ZorvanStub.cmake.
#include "report/report_host.h"

extern const wchar_t kReportHost[] = L"reports.test.example";
