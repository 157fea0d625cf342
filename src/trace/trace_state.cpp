#include "trace/trace_state.h"

#include <new>

#include "trace/trace.h"
#include "trace/trace_file_end.h"

namespace rv::trace {

HANDLE traceFile = INVALID_HANDLE_VALUE;
CSimpleLockObject *traceLock = nullptr;
int traceVerbosity = 0;
SYSTEMTIME lastStamp = {};
SharedFileEnd *traceFileEnd = nullptr;
LONGLONG traceFilePosition = -1;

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

}  // namespace rv::trace
