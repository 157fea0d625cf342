// Tracing is switched on at library load, by the registry, and off at unload.
#include "trace/trace.h"

#include "trace/trace_config.h"
#include "trace/trace_file_end.h"
#include "trace/trace_file_name.h"
#include "trace/trace_file_open.h"
#include "trace/trace_header.h"
#include "trace/trace_state.h"

using namespace rv::trace;

namespace {

DWORD SessionOfProcess()
{
    DWORD session = 0;
    if (!ProcessIdToSessionId(GetCurrentProcessId(), &session))
        session = 0;
    return session;
}

bool ModulePath(HMODULE module, wchar_t (&path)[MAX_PATH])
{
    const DWORD n = GetModuleFileNameW(module, path, MAX_PATH);
    return n > 0 && n < MAX_PATH;
}

}  // namespace

void TraceStart(HMODULE module)
{
    if (TraceIsOn())
        return;
    TraceConfig config;
    std::string refusal;
    if (!ReadTraceConfig(config, refusal)) {
        if (!refusal.empty())
            TellTracingRefused(refusal);
        return;
    }

    wchar_t exe[MAX_PATH] = {};
    wchar_t library[MAX_PATH] = {};
    if (!ModulePath(nullptr, exe) || !ModulePath(module, library))
        return;
    wchar_t name[kTraceNameUnits];
    BuildTraceFileName(config.path, exe, library, SessionOfProcess(), name);

    // Opening, emptying and the header happen one process at a time per file; records
    // need no such lock.
    TraceStartSerialiser serialiser(name);
    HANDLE file = OpenTraceFile(name, config.recreate, refusal);
    if (file == INVALID_HANDLE_VALUE) {
        TellTracingRefused(refusal);
        return;
    }
    SharedFileEnd *end = OpenSharedFileEnd(name, file, config.recreate);
    if (!AttachTraceFile(file, config.verbosity, end))
        return;
    WriteTraceHeader(module);
}

void TraceStop() { DetachTraceFile(); }
