// The report of a caught fault: a dump of the process beside the program and
// a text record appended to the log in the Windows directory. It runs inside
// the signal handler, on the thread's fault stack: it allocates nothing,
// takes no lock the faulting code may hold, reads memory only through the
// kernel, and its work is bounded (20 frames, 8,000 bytes of text).
#pragma once

#include "crash_facilities.h"
#include "fault_guard.h"

#include <cstddef>

namespace morlenk {

constexpr size_t kReportTextSize = 8000;

// Builds the report's text into buffer (cut to fit, terminated); its length.
size_t BuildReportText(const CrashFacilities& facilities, const FaultInfo& fault, char* buffer,
                       size_t size);

// Writes the dump (when the dump writer is there) and appends the record to
// the log (when the log opens). Nothing is shown; failures end it quietly.
void ReportException(const CrashFacilities& facilities, const FaultInfo& fault);

} // namespace morlenk
