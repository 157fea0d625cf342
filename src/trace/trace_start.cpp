// Tracing is switched on at library load, by the registry, and off at unload.
#include "trace/trace.h"

#include "trace/trace_config.h"
#include "trace/trace_file_end.h"
#include "trace/trace_file_name.h"
#include "trace/trace_file_open.h"
#include "trace/trace_header.h"
#include "trace/trace_state.h"

namespace rv {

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
    CTraceConfig config;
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

    // The shared end comes first: a process that joins it finds the file already being
    // started by its maker, and never empties it under the others, whose records would be
    // lost and whose records in flight would land before the new header.
    CSharedFileEndOpening shared = OpenSharedFileEnd(name);
    if (!shared.ignored.empty())
        TellTracing(shared.ignored);
    const bool alone = !shared.end || shared.created;
    HANDLE file = OpenTraceFile(name, config.recreate && alone, refusal);
    if (file == INVALID_HANDLE_VALUE) {
        CloseSharedFileEnd(shared.end);
        TellTracingRefused(refusal);
        return;
    }
    if (!AttachTraceFile(file, config.verbosity, shared.end))
        return;
    WriteTraceHeader(module, alone);
}

void TraceStop() { DetachTraceFile(); }

}  // namespace rv
