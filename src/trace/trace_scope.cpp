// Trace scopes and lines. Until the trace file is opened at load, tracing is off and
// every operation returns after one comparison.
#include "trace/trace.h"

#include <cstring>

namespace {
HANDLE traceFile = INVALID_HANDLE_VALUE;
}

bool TraceIsOn() { return traceFile != INVALID_HANDLE_VALUE; }

CTraceScope::CTraceScope(const char *scope_name, int scope_level) : level(scope_level)
{
    if (!TraceIsOn())
        return;
    std::strncpy(name, scope_name ? scope_name : "????", sizeof name - 1);
    name[sizeof name - 1] = '\0';
}

CTraceScope::~CTraceScope() {}

void CTraceScope::Message(const char *, ...) {}
void CTraceScope::Error(const char *, int) {}
void CTraceScope::WorkerStart() {}

void TraceStart(HMODULE) {}
void TraceStop() {}
