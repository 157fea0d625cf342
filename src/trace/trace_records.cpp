#include "trace/trace_records.h"

#include <cstdio>
#include <cstring>

#include "trace/trace_cipher.h"
#include "trace/trace_file_end.h"
#include "trace/trace_state.h"

namespace rv::trace {

void EncipherRecordText(unsigned char *text, std::size_t n)
{
    CfbEncipher(text, n, BuildTraceKey(), BuildTraceInitialBlock());
}

void WriteAtReservedOffset(LONGLONG offset, const void *bytes, DWORD size)
{
    if (offset != g_traceFilePosition) {
        LARGE_INTEGER at;
        at.QuadPart = offset;
        if (!SetFilePointerEx(traceFile, at, nullptr, FILE_BEGIN)) {
            g_traceFilePosition = -1;
            return;
        }
    }
    DWORD written = 0;
    const bool whole = WriteFile(traceFile, bytes, size, &written, nullptr) && written == size;
    g_traceFilePosition = whole ? offset + size : -1;
}

namespace {

// An offset the file has not reached by its records is not written at: the shared end
// would otherwise decide where (and how far beyond its end) the file is written.
bool WithinTheFile(LONGLONG offset, DWORD size) REQUIRES(*traceLock)
{
    if (offset >= 0 && offset + size <= g_traceFileBound)
        return true;
    const LONGLONG bound = TraceFileSize() + kRecordsInFlight;
    if (offset < 0 || offset > bound)
        return false;
    g_traceFileBound = bound;
    return true;
}

// Writes 't' and 'T' records when now differs from lastStamp, and makes it lastStamp.
void StampIfChanged(const SYSTEMTIME &now) REQUIRES(*traceLock)
{
    const bool same_day = now.wYear == lastStamp.wYear && now.wMonth == lastStamp.wMonth &&
                          now.wDay == lastStamp.wDay;
    if (same_day && now.wHour == lastStamp.wHour && now.wMilliseconds == lastStamp.wMilliseconds &&
        now.wSecond == lastStamp.wSecond && now.wMinute == lastStamp.wMinute)
        return;
    char text[32];
    if (!same_day) {
        const int n = std::snprintf(text, sizeof text, "%02d/%02d/%02d", now.wMonth, now.wDay, now.wYear % 100);
        WriteTextRecord(RecordType::DateStamp, text, static_cast<std::size_t>(n));
    }
    const int n = std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", now.wHour, now.wMinute, now.wSecond,
                                now.wMilliseconds);
    WriteTextRecord(RecordType::TimeStamp, text, static_cast<std::size_t>(n));
    lastStamp = now;
}

// The first record of a process that joined before the header was there.
bool JoinPublishedEnd() REQUIRES(*traceLock)
{
    if (!WaitForPublishedEnd(g_traceFileEnd, kJoinWaitMs)) {
        AbandonSharedFileEnd("the trace file's header did not come in time: the shared end is not used");
        return false;
    }
    if (!PublishedEndFitsTheFile(PublishedEnd(g_traceFileEnd))) {
        AbandonSharedFileEnd("the shared end does not fit the trace file: not used");
        return false;
    }
    g_traceContinuationPending = false;
    WriteContinuationRecord();
    return true;
}

}  // namespace

void WriteTraceRecord(unsigned char *record, DWORD size)
{
    if (traceFile == INVALID_HANDLE_VALUE)
        return;
    if (size > kRecordHeadSize)
        g_traceKeystream.Encipher(record + kRecordHeadSize, size - kRecordHeadSize);
    if (g_traceFileEnd && g_traceContinuationPending)
        JoinPublishedEnd();
    // Failures are not the caller's concern: tracing goes on with the next record.
    if (g_traceFileEnd) {
        const LONGLONG offset = ReserveFileRange(g_traceFileEnd, size);
        if (WithinTheFile(offset, size)) {
            WriteAtReservedOffset(offset, record, size);
            return;
        }
        AbandonSharedFileEnd("the shared end points beyond the trace file: not used");
    }
    SetFilePointer(traceFile, 0, nullptr, FILE_END);
    DWORD written = 0;
    WriteFile(traceFile, record, size, &written, nullptr);
}

LONGLONG TraceFileSize()
{
    LARGE_INTEGER size = {};
    return GetFileSizeEx(traceFile, &size) ? size.QuadPart : 0;
}

bool PublishedEndFitsTheFile(LONGLONG published)
{
    const LONGLONG size = TraceFileSize();
    return size > 0 && published >= 0 && published <= size + kRecordsInFlight;
}

void WriteContinuationRecord()
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    char text[32];
    const int n = std::snprintf(text, sizeof text, "%02d-%02d-%02d", now.wMonth, now.wDay, now.wYear);
    WriteTextRecord(RecordType::Continuation, text, static_cast<std::size_t>(n));
}

void WriteTextRecord(RecordType type, const char *text, std::size_t n)
{
    if (n > kMaxRecordText)
        n = kMaxRecordText;
    unsigned char record[kRecordHeadSize + kMaxRecordText];
    const DWORD thread = GetCurrentThreadId();
    for (int i = 0; i < 4; ++i)
        record[i] = static_cast<unsigned char>(thread >> (8 * i));
    record[4] = static_cast<unsigned char>(type);
    record[5] = static_cast<unsigned char>(n);
    record[6] = static_cast<unsigned char>(n >> 8);
    if (n)
        std::memcpy(record + kRecordHeadSize, text, n);
    WriteTraceRecord(record, static_cast<DWORD>(kRecordHeadSize + n));
}

void WriteTimeStamp()
{
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    WriteTimeStampForSystemTime(now);
}

// GetLocalTime is the system time (the clock GetSystemTimeAsFileTime reads) less the
// current time zone bias, and costs several times the clock read. The local time can only
// differ from lastStamp when the system time's millisecond differs from the last one
// compared, because lastStamp holds that millisecond's local time and:
// - time zone biases are whole minutes, so local and system time share their millisecond
//   boundaries;
// - a clock set back or forward lands in another millisecond, which is compared (a change
//   of date included), or in the very one last compared, whose local time lastStamp
//   holds, so GetLocalTime would have found nothing to write either;
// - every millisecond compared is converted with the bias of that moment, so the first
//   record after a daylight saving transition or a change of zone is stamped in the new
//   one.
// The one difference: when the bias changes within the millisecond of the last
// comparison, the rest of that millisecond's records go without a stamp of their own,
// where GetLocalTime would have stamped the next one in the new zone. They share the
// stamp before them, which tells the same instant in the old zone, and the first record
// of the next millisecond is stamped in the new one.
void WriteTimeStampForSystemTime(const FILETIME &now)
{
    ULARGE_INTEGER ticks;
    ticks.LowPart = now.dwLowDateTime;
    ticks.HighPart = now.dwHighDateTime;
    const ULONGLONG millisecond = ticks.QuadPart / 10000;
    if (millisecond == g_stampCheckedMillisecond)
        return;
    FILETIME local_ticks;
    SYSTEMTIME local;
    if (!FileTimeToLocalFileTime(&now, &local_ticks) || !FileTimeToSystemTime(&local_ticks, &local)) {
        GetLocalTime(&local);
        WriteTimeStampAt(local);
        return;
    }
    StampIfChanged(local);
    g_stampCheckedMillisecond = millisecond;
}

void WriteTimeStampAt(const SYSTEMTIME &now)
{
    StampIfChanged(now);
    g_stampCheckedMillisecond = kNoCheckedMillisecond;
}

}  // namespace rv::trace
