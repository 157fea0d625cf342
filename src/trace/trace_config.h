#pragma once
// The trace configuration: HKLM\SOFTWARE\Ravenel\Tracing, native view first, then the
// 32-bit view. Read once, at library load.
#include <windows.h>

namespace rv::trace {

struct TraceConfig {
    bool recreate = true;      // "NewFileAlways" missing or not 0
    int verbosity = 0;         // "Verbosity"
    wchar_t path[260] = {};    // "TracePath", at most 259 characters, not empty
};

// False when tracing is off: no key in either view, "DoTrace" missing or 0, "TracePath"
// missing, empty or too long. Values shorter than their four bytes count as missing.
bool ReadTraceConfig(TraceConfig &config);

}  // namespace rv::trace
