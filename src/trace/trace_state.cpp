/*
 * Holds the process-wide trace state and switches it on, off, or from the shared end to plain
 * appending. Attaching creates the lock first and sets the file handle last; detaching invalidates
 * the handle first and deletes the lock last.
 */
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
ULONGLONG g_stampCheckedMillisecond = kNoCheckedMillisecond;
CKeystreamMemo g_traceKeystream;
CSharedFileEnd *g_traceFileEnd = nullptr;
LONGLONG g_traceFilePosition = -1;
LONGLONG g_traceFileBound = 0;
bool g_traceContinuationPending = false;

bool AttachTraceFile(HANDLE file, int verbosity, CSharedFileEnd *end)
{
    CSimpleLockObject *lock = nullptr;
    try {
        lock = new CSimpleLockObject(LockRank::Trace);
    } catch (...) {
        // Both were handed over with the call, so a failure closes them here and TraceStart simply
        // returns.
        CloseHandle(file);
        CloseSharedFileEnd(end);
        return false;
    }
    traceLock = lock;
    traceVerbosity = verbosity;
    g_traceFileEnd = end;
    {
        CTraceLockGuard guard;
        lastStamp = SYSTEMTIME{};
        g_stampCheckedMillisecond = kNoCheckedMillisecond;
        g_traceKeystream.Start(BuildTraceKey(), BuildTraceInitialBlock());
        g_traceFilePosition = -1;
        // Zero makes the first reservation measure the file: at 1000 bytes the bound becomes 1000
        // + 65536 = 66536.
        g_traceFileBound = 0;
        g_traceContinuationPending = false;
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
    CloseSharedFileEnd(g_traceFileEnd);
    g_traceFileEnd = nullptr;
    {
        // The guard's block ends before the delete, because its destructor still unlocks
        // traceLock.
        CTraceLockGuard guard;
        g_traceKeystream.Wipe();
    }
    delete traceLock;
    traceLock = nullptr;
}

void AbandonSharedFileEnd(const char *why)
{
    CloseSharedFileEnd(g_traceFileEnd);
    g_traceFileEnd = nullptr;
    g_traceFilePosition = -1;
    // A continuation record still waiting is dropped, not appended.
    g_traceContinuationPending = false;
    TellTracing(why);
}

}  // namespace rv::trace
