#pragma once
// The whole reading of one trace file: header, records, printing; used by the tool and by
// the tests.
#include <ostream>
#include <string>

#include "printers.h"
#include "trace_reader.h"

namespace rvtrace {

enum ExitCode {
    kExitOk = 0,
    kExitUsage = 1,
    kExitUnreadable = 2,
    kExitNotATrace = 3,
    kExitTruncated = 4,
    kExitCorrupt = 5,
};

// Prints everything readable, then stops at the first problem, which is described in
// problem; returns the exit code.
int DecodeTrace(ByteSource &source, const Options &options, std::ostream &out, std::string &problem);

}  // namespace rvtrace
