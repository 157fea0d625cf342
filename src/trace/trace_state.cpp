#include "trace/trace_state.h"

#include <new>

#include "trace/trace.h"
#include "trace/trace_file_end.h"
#include "trace/trace_file_open.h"

namespace rv::trace {

HANDLE traceFile = INVALID_HANDLE_VALUE;
CSimpleLockObject *traceLock = nullptr;
int traceVerbosity = 0;
SYSTEMTIME lastStamp = {};
SharedFileEnd *traceFileEnd = nullptr;
LONGLONG traceFilePosition = -1;
LONGLONG traceFileBound = 0;
bool traceContinuationPending = false;

bool AttachTraceFile(HANDLE file, int verbosity, SharedFileEnd *end)
{
    CSimpleLockObject *lock = nullptr;
    try {
        lock = new CSimpleLockObject(LockRank::Trace);
    } catch (...) {
        CloseHandle(file);
        CloseSharedFileEnd(end);
        return false;
    }
    traceLock = lock;
    traceVerbosity = verbosity;
    traceFileEnd = end;
    {
        TraceLockGuard guard;
        lastStamp = SYSTEMTIME{};
        traceFilePosition = -1;
        traceFileBound = 0;
        traceContinuationPending = false;
    }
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
