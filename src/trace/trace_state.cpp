#include "trace/trace_state.h"

#include <new>

#include "trace/trace.h"
#include "trace/trace_file_end.h"
#include "trace/trace_file_open.h"

namespace rv::trace {

HANDLE traceFile = INVALID_HANDLE_VALUE;
CRITICAL_SECTION *traceLock = nullptr;
int traceVerbosity = 0;
SYSTEMTIME lastStamp = {};
SharedFileEnd *traceFileEnd = nullptr;
LONGLONG traceFilePosition = -1;
LONGLONG traceFileBound = 0;
bool traceContinuationPending = false;

bool AttachTraceFile(HANDLE file, int verbosity, SharedFileEnd *end)
{
    auto *lock = new (std::nothrow) CRITICAL_SECTION;
    if (!lock || !InitializeCriticalSectionAndSpinCount(lock, 0)) {
        delete lock;
        CloseHandle(file);
        CloseSharedFileEnd(end);
        return false;
    }
    traceLock = lock;
    traceVerbosity = verbosity;
    lastStamp = SYSTEMTIME{};
    traceFileEnd = end;
    traceFilePosition = -1;
    traceFileBound = 0;
    traceContinuationPending = false;
    traceFile = file;
    return true;
}

void DetachTraceFile()
{
    if (traceFile == INVALID_HANDLE_VALUE)
        return;
    CloseHandle(traceFile);
    traceFile = INVALID_HANDLE_VALUE;
    CloseSharedFileEnd(traceFileEnd);
    traceFileEnd = nullptr;
    DeleteCriticalSection(traceLock);
    delete traceLock;
    traceLock = nullptr;
}

void AbandonSharedFileEnd(const char *why)
{
    CloseSharedFileEnd(traceFileEnd);
    traceFileEnd = nullptr;
    traceFilePosition = -1;
    traceContinuationPending = false;
    TellTracing(why);
}

}  // namespace rv::trace
