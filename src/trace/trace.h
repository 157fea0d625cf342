#pragma once
// Tracing: scopes, message and error lines, written as enciphered records to the trace
// file that TraceStart opens when the registry switches tracing on. With tracing off
// every operation here costs one comparison and takes no lock.
#include <windows.h>

#include <cstdint>

namespace rv {

namespace trace {
// The open trace file; the invalid handle value while tracing is off.
extern HANDLE traceFile;
}  // namespace trace

inline bool TraceIsOn() { return rv::trace::traceFile != INVALID_HANDLE_VALUE; }

// One activation of a traced function. Opening and closing records are written by the
// constructor and destructor; lines written under the scope are filtered by its level.
class CTraceScope {
public:
    // Inline, so that with tracing off a scope costs its caller one comparison.
    CTraceScope(const char *name, int scope_level) : level_(scope_level)
    {
        if (TraceIsOn())
            Open(name);
    }
    ~CTraceScope()
    {
        if (TraceIsOn())
            Close();
    }
    CTraceScope(const CTraceScope &) = delete;
    CTraceScope &operator=(const CTraceScope &) = delete;

    // printf-style; %s and %c arguments are 8-bit.
    void Message(const char *format, ...);
    // Recorded for negative codes and for codes of facility 9 or the library's own.
    void Error(const char *text, int code);
    // The worker thread's start record.
    void WorkerStart();

private:
    void Open(const char *scope_name);
    void Close();

    char name_[100];
    int level_;
};

// What a trace line writes where it would name an address: the same value for the same
// address within the process, and nothing of the address itself (a keyed mix, its key
// drawn at random per process).
std::uint32_t TraceIdOf(const void *address);
// The same, in the form of a %p conversion, for lines whose text shows a pointer.
inline const void *TraceIdAsPointer(const void *address)
{
    return reinterpret_cast<const void *>(static_cast<std::uintptr_t>(TraceIdOf(address)));
}

// Called from DllMain at process attach and detach.
void TraceStart(HMODULE module);
void TraceStop();

}  // namespace rv
