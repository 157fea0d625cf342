// Trace scopes and their lines. Each operation holds traceLock across all its work (level
// test, formatting, time stamps, write), so a record and its time stamps stay together.
#include "trace/trace.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "rvuvc_build_settings.h"
#include "trace/trace_format.h"
#include "trace/trace_records.h"
#include "trace/trace_state.h"
#include "trace/trace_texts.h"

namespace rv {

using namespace rv::trace;

namespace {

// Successes are dropped unless they belong to facility 9 or to the library's own facility.
bool ErrorCodeIsRecorded(int code)
{
    if (code < 0)
        return true;
    const int facility = (code >> 16) & 0x1FFF;
    return facility == 9 || facility == (RVUVC_MAKER_VID & 0x1FFF);
}

}  // namespace

void CTraceScope::Open(const char *scope_name)
{
    CTraceLockGuard lock;
    std::memset(name_, 0, sizeof name_);
    std::strncpy(name_, scope_name ? scope_name : "????", sizeof name_ - 1);
    if (traceVerbosity >= level_) {
        WriteTimeStamp();
        WriteTextRecord(RecordType::ScopeOpen, name_, std::strlen(name_));
    }
}

void CTraceScope::Close()
{
    CTraceLockGuard lock;
    if (traceVerbosity >= level_) {
        WriteTimeStamp();
        WriteTextRecord(RecordType::ScopeClose, nullptr, 0);
    }
}

void CTraceScope::Message(const char *format, ...)
{
    if (!TraceIsOn())
        return;
    CTraceLockGuard lock;
    if (traceVerbosity < level_)
        return;
    char text[kMessageBytes];
    va_list args;
    va_start(args, format);
    const std::size_t n = FormatTraceMessage(format, args, text);
    va_end(args);
    WriteTimeStamp();
    WriteTextRecord(RecordType::Message, text, n);
}

void CTraceScope::Error(const char *text, int code)
{
    if (!TraceIsOn() || !ErrorCodeIsRecorded(code))
        return;
    CTraceLockGuard lock;
    WriteTimeStamp();
    char line[kMaxRecordText + 1];
    const int n = std::snprintf(line, sizeof line, "%d %s", code, text ? text : "");
    if (n > 0)
        WriteTextRecord(RecordType::Error, line, static_cast<std::size_t>(n) > kMaxRecordText ? kMaxRecordText : static_cast<std::size_t>(n));
}

void CTraceScope::WorkerStart()
{
    if (!TraceIsOn())
        return;
    CTraceLockGuard lock;
    WriteTextRecord(RecordType::WorkerStart, rv::trace_text::xu::kWorkerRun, sizeof rv::trace_text::xu::kWorkerRun - 1);
}

}  // namespace rv
