// Tracing is switched on at library load, by the registry, and off at unload.
#include "trace/trace.h"

#include "trace/trace_config.h"
#include "trace/trace_file_end.h"
#include "trace/trace_file_name.h"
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
    if (!ReadTraceConfig(config))
        return;

    wchar_t exe[MAX_PATH] = {};
    wchar_t library[MAX_PATH] = {};
    if (!ModulePath(nullptr, exe) || !ModulePath(module, library))
        return;
    wchar_t name[kTraceNameUnits];
    BuildTraceFileName(config.path, exe, library, SessionOfProcess(), name);

    // Opening, emptying and the header happen one process at a time per file; records
    // need no such lock.
    TraceStartSerialiser serialiser(name);
    HANDLE file = CreateFileW(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              config.recreate ? CREATE_ALWAYS : OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    SharedFileEnd *end = OpenSharedFileEnd(name, file, config.recreate);
    if (!AttachTraceFile(file, config.verbosity, end))
        return;
    WriteTraceHeader(module);
}

void TraceStop() { DetachTraceFile(); }
