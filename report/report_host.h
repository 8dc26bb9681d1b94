// Host name of the report server. Each stub is built with its own value
// (the ZORVAN_REPORT_HOST setting), so the definition is generated per stub.
#ifndef ZORVAN_REPORT_REPORT_HOST_H_
#define ZORVAN_REPORT_REPORT_HOST_H_

extern const wchar_t kReportHost[];

#endif  // ZORVAN_REPORT_REPORT_HOST_H_
