#pragma once
// Trace records: a seven-byte head (thread id, type, text length) and enciphered text,
// each written with one write call. All of these run under traceLock.
#include <windows.h>

#include <cstddef>

#include "trace/trace_state.h"

namespace rv::trace {

constexpr std::size_t kRecordHeadSize = 7;
constexpr std::size_t kMaxRecordText = 400;

// Record types, the byte after the thread id.
enum class RecordType : char {
    ScopeOpen = '>',
    ScopeClose = '<',
    Message = 'U',
    Error = 'E',
    WorkerStart = 'G',
    DateStamp = 't',
    TimeStamp = 'T',
    Continuation = 'N',
};

// Writes 't' and 'T' records when the local time differs from lastStamp. Caller holds
// traceLock.
void WriteTimeStamp() REQUIRES(*traceLock);
// The same for a given reading of the system clock (GetSystemTimeAsFileTime's), compared
// only when its millisecond differs from the one compared last.
void WriteTimeStampForSystemTime(const FILETIME &now) REQUIRES(*traceLock);
// The same for a given local time, always compared.
void WriteTimeStampAt(const SYSTEMTIME &now) REQUIRES(*traceLock);
// Enciphers the text of an assembled record in place and writes it at the end of the file.
void WriteTraceRecord(unsigned char *record, DWORD size) REQUIRES(*traceLock);
// Assembles a record of the calling thread from type and text (cut to 400 bytes) and
// writes it.
void WriteTextRecord(RecordType type, const char *text, std::size_t n) REQUIRES(*traceLock);
// Writes bytes at an offset reserved in the shared end, with one write call; the seek is
// left out when the handle already stands there.
void WriteAtReservedOffset(LONGLONG offset, const void *bytes, DWORD size) REQUIRES(*traceLock);
// Records of other processes in flight may stand between the file's end and the shared
// end; far fewer than this. Nothing is written further beyond the file's end.
constexpr LONGLONG kRecordsInFlight = 64 * 1024;
LONGLONG TraceFileSize();
// A published end that a file with a header can have.
bool PublishedEndFitsTheFile(LONGLONG published);
// The continuation record: the local date, no time stamps before it.
void WriteContinuationRecord() REQUIRES(*traceLock);
// How long a process that joined a shared file while its creator was writing the header
// waits for it, at its first record (never at load).
constexpr DWORD kJoinWaitMs = 2000;
// In-place TEA-CFB encipherment with the build's key, from the build's initial block,
// computed afresh; records are enciphered through g_traceKeystream, to the same bytes.
void EncipherRecordText(unsigned char *text, std::size_t n);

}  // namespace rv::trace
