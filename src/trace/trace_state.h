#pragma once
// The process-wide trace state. TraceStart and TraceStop set it; every record write reads
// it. traceFile is the one value read without the lock: it changes only at load and
// unload, when no other thread runs library code.
#include <windows.h>

#include <cstdint>

#include "common/lock.h"
#include "trace/trace_keystream.h"

namespace rv::trace {

struct CSharedFileEnd;

extern HANDLE traceFile;
// Made with the file, and gone with it: it is taken only while tracing is on.
extern CSimpleLockObject *traceLock;
extern int traceVerbosity;
// Time of the last time stamp records written; all zero until the first.
extern SYSTEMTIME lastStamp GUARDED_BY(*traceLock);
// The system time's millisecond (in file time units / 10000) whose local time was last
// compared with lastStamp, which since holds that local time; kNoCheckedMillisecond when
// lastStamp was set otherwise or not yet.
extern ULONGLONG g_stampCheckedMillisecond GUARDED_BY(*traceLock);
constexpr ULONGLONG kNoCheckedMillisecond = ~0ull;
// The record cipher's key and the keystream blocks computed since this trace start.
extern CKeystreamMemo g_traceKeystream GUARDED_BY(*traceLock);
// The end of the trace file as all processes writing it see it; null when the file is
// written by this process alone (records then go to the end the file reports).
extern CSharedFileEnd *g_traceFileEnd;
// Where this process's handle of the file stands after its last write, or -1 when unknown:
// a record that goes exactly there needs no seek.
extern LONGLONG g_traceFilePosition GUARDED_BY(*traceLock);
// Offsets below this one are within what the file holds, records in flight included; a
// reservation beyond it is checked against the file first.
extern LONGLONG g_traceFileBound GUARDED_BY(*traceLock);
// This process joined the shared end before its creator published it: the continuation
// record waits for the first record, which waits for the end.
extern bool g_traceContinuationPending GUARDED_BY(*traceLock);

// Installs an open trace file: creates traceLock, resets lastStamp and forms the cipher
// key. On failure (no memory for the lock) the file is closed and tracing stays off. Takes
// ownership of the handle and of the shared end, which may be null.
bool AttachTraceFile(HANDLE file, int verbosity, CSharedFileEnd *end);
// Closes the file, wipes the key, frees the lock; tracing is off afterwards.
void DetachTraceFile();
// Stops using the shared end (records then go to the end the file reports) and tells the
// debugger why.
void AbandonSharedFileEnd(const char *why) REQUIRES(*traceLock);

// traceLock for the lifetime of the guard.
class SCOPED_CAPABILITY CTraceLockGuard {
public:
    CTraceLockGuard() ACQUIRE(*traceLock) { traceLock->Lock(); }
    ~CTraceLockGuard() RELEASE() { traceLock->Unlock(); }
    CTraceLockGuard(const CTraceLockGuard &) = delete;
    CTraceLockGuard &operator=(const CTraceLockGuard &) = delete;
};

}  // namespace rv::trace
