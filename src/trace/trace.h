#pragma once
// Tracing: scopes, message and error lines, written as enciphered records to the trace
// file that TraceStart opens when the registry switches tracing on. With tracing off
// every operation here costs one comparison and takes no lock.
#include <windows.h>

// One activation of a traced function. Opening and closing records are written by the
// constructor and destructor; lines written under the scope are filtered by its level.
class CTraceScope {
public:
    CTraceScope(const char *name, int level);
    ~CTraceScope();
    CTraceScope(const CTraceScope &) = delete;
    CTraceScope &operator=(const CTraceScope &) = delete;

    // printf-style; %s and %c arguments are 8-bit.
    void Message(const char *format, ...);
    // Recorded for negative codes and for codes of facility 9 or the library's own.
    void Error(const char *text, int code);
    // The worker thread's start record.
    void WorkerStart();

private:
    char name[100];
    int level;
};

bool TraceIsOn();

// Called from DllMain at process attach and detach.
void TraceStart(HMODULE module);
void TraceStop();
