// The process-wide report-id store. Built as an object library, not taken
// from an archive, so that every program that lists it constructs the store
// (and so creates the global mutex) before its entry point runs, and saves it
// when the program's static objects are torn down at exit.
//
// Construction uses the mutex security of base/lock, which is safe before
// main whatever the order of files: its record is zero-initialised data and
// its lock a function-local static made on first use.
#include "report/report_ids.h"
#include "base/zero_initialized.h"

namespace {

// Its storage starts zeroed and the constructor fills it: placed in .bss by
// name, since with data sections the compiler would give it a .data section
// of its own, which takes room in the file.
ZORVAN_ZERO_INITIALIZED ReportIds g_report_ids;

}  // namespace

ReportIds& ProcessReportIds() { return g_report_ids; }
