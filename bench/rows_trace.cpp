// Tracing: a scope with tracing off against an empty loop, and records with tracing on
// against bare WriteFile calls of the same bytes.
#include <cstdarg>
#include <cstring>
#include <memory>

#include "floors.h"
#include "rows.h"
#include "trace/trace.h"
#include "trace/trace_format.h"
#include "trace/trace_keystream.h"
#include "trace/trace_records.h"
#include "trace/trace_texts.h"
#include "trace_config.h"

namespace bench {

namespace {

// A real scope name (the per-sample one) and a message whose text is fixed.
constexpr const char *kScopeName = rv::trace_text::capture::kAddBuffer;
// Must stay equal to what MessageLoop formats from 7 and 9: its 22 characters give the size of the
// floor's write, the growth expected of the trace file and the length enciphered in the breakdown.
constexpr char kMessageText[] = "delivered frame 7 of 9";
// Bytes in front of a record's text. The record that closes a scope is counted as this head alone,
// with no text.
constexpr DWORD kRecordHead = 7;  // thread id, type, length

// Asks by path, so it needs no handle to the file being traced into. Gives -1 when the query
// fails.
LONGLONG FileSize(const std::wstring &path)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        return -1;
    // The high half is widened before the shift, since a 32-bit value cannot be shifted by 32.
    // With high 1 and low 5 the result is 4294967301.
    return (static_cast<LONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// The one trace file in the folder, or empty.
std::wstring FindTraceFile(const std::wstring &folder)
{
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW((folder + L"\\*.trc3").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return {};
    // The search can be closed at once: the name is already in found, and only the first match is
    // wanted.
    FindClose(search);
    return folder + L"\\" + found.cFileName;
}

// The arguments are fixed so that the text equals kMessageText; change one and the other must
// follow, or the floor writes a different number of bytes.
void MessageLoop(rv::CTraceScope &scope, std::int64_t n)
{
    for (std::int64_t i = 0; i < n; ++i)
        scope.Message("delivered frame %d of %d", 7, 9);
}

// The same line with a number that changes at every record. A block's keystream depends
// on the enciphered blocks before it: the first three (up to "... of 9") repeat, a fourth
// (numbers from 1000 on) is new each time.
void ChangingMessageLoop(rv::CTraceScope &scope, std::int64_t n)
{
    for (std::int64_t i = 0; i < n; ++i)
        scope.Message("delivered frame %d of %d", static_cast<int>(i), 9);
}

// Opens and closes one scope per iteration, as the scope object ends with the loop body. It serves
// both scope rows: with tracing off it is set against an empty loop, with tracing on against two
// writes.
void ScopeLoop(std::int64_t n)
{
    for (std::int64_t i = 0; i < n; ++i) {
        rv::CTraceScope scope(kScopeName, 0);
        Barrier();
    }
}

// FormatTraceMessage takes a va_list, which only a variadic function can build, hence this
// wrapper. The array reference fixes the buffer at kMessageBytes at compile time.
std::size_t FormatProbe(char (&out)[rv::trace::kMessageBytes], const char *format, ...)
{
    va_list args;
    va_start(args, format);
    const std::size_t n = rv::trace::FormatTraceMessage(format, args, out);
    va_end(args);
    return n;
}

// Where a message record's time goes beyond its write: the steps it takes under the lock,
// each timed alone.
void AddMessageBreakdown(const Settings &settings, std::int64_t n, Row &row)
{
    const Stats format = Measure(settings, n, [](std::int64_t k) {
        char text[rv::trace::kMessageBytes];
        for (std::int64_t i = 0; i < k; ++i)
            Keep(FormatProbe(text, "delivered frame %d of %d", 7, 9));
    });
    const Stats clock = Measure(settings, n, [](std::int64_t k) {
        FILETIME now;
        for (std::int64_t i = 0; i < k; ++i) {
            GetSystemTimeAsFileTime(&now);
            Keep(now.dwLowDateTime);
        }
    });
    const Stats local_time = Measure(settings, n, [](std::int64_t k) {
        SYSTEMTIME now;
        for (std::int64_t i = 0; i < k; ++i) {
            GetLocalTime(&now);
            Keep(now.wMilliseconds);
        }
    });
    const Stats afresh = Measure(settings, n, [](std::int64_t k) {
        unsigned char text[sizeof kMessageText - 1];
        for (std::int64_t i = 0; i < k; ++i) {
            // Encipherment works in place, so the plain text is put back before each round. This
            // small copy is part of both encipherment timings, which keeps them comparable.
            std::memcpy(text, kMessageText, sizeof text);
            rv::trace::EncipherRecordText(text, sizeof text);
            Keep(text[0]);
        }
    });
    // Started once, outside the timed lambda, and captured by reference: the memo keeps its state
    // across iterations and runs, and the cost of starting it stays out of the figure.
    auto memo = std::make_unique<rv::trace::CKeystreamMemo>();
    memo->Start(rv::trace::BuildTraceKey(), rv::trace::BuildTraceInitialBlock());
    const Stats remembered = Measure(settings, n, [&](std::int64_t k) {
        unsigned char text[sizeof kMessageText - 1];
        for (std::int64_t i = 0; i < k; ++i) {
            std::memcpy(text, kMessageText, sizeof text);
            memo->Encipher(text, sizeof text);
            Keep(text[0]);
        }
    });
    memo->Wipe();
    row.notes.push_back(Format("steps alone, ns/op medians: formatting %.1f; clock read (GetSystemTimeAsFileTime) %.1f, "
                               "GetLocalTime %.1f only when the clock's millisecond moved; encipherment of %zu bytes "
                               "%.1f from the keystream kept since the start (%.1f afresh)",
                               format.median, clock.median, local_time.median, sizeof kMessageText - 1,
                               remembered.median, afresh.median));
}

Row ScopeOffRow(const Settings &settings)
{
    Row row;
    row.name = "trace scope, tracing off";
    row.floor_name = "empty loop; bound: one uncontended critical section enter+leave, same run";
    row.judgement = Judgement::MarginAtMost;
    // The row means nothing once tracing runs, so TraceRows calls this function before it starts
    // the trace.
    if (rv::TraceIsOn()) {
        row.unavailable = "tracing is on in this process";
        return row;
    }
    const std::int64_t n = Scaled(settings, 10000000);
    LockPair lock;
    // The bound is what taking any lock would add: a scope that stays below it takes none.
    row.target = Measure(settings, n, [&](std::int64_t k) { lock.Run(k); }).median;
    row.measured = Compare(settings, n, ScopeLoop, EmptyLoop);
    return row;
}

}  // namespace

std::vector<Row> TraceRows(const Settings &settings, const std::wstring &work_dir)
{
    std::vector<Row> rows;
    rows.push_back(ScopeOffRow(settings));

    Row message;
    message.name = "trace message record, tracing on";
    message.judgement = Judgement::RatioAtMost;
    message.target = 1.5;
    // 7 bytes of head and 22 of text: 29 bytes per message record.
    const DWORD message_bytes = kRecordHead + static_cast<DWORD>(std::strlen(kMessageText));
    message.floor_name = Format("WriteFile of %lu bytes (the same record) to a file in the same folder",
                                static_cast<unsigned long>(message_bytes));

    Row scope;
    scope.name = "trace scope open+close (2 records), tracing on";
    scope.judgement = Judgement::RatioAtMost;
    scope.target = 1.5;
    const DWORD open_bytes = kRecordHead + static_cast<DWORD>(std::strlen(kScopeName));
    scope.floor_name = Format("WriteFile of %lu bytes, then of %lu bytes (the same records)",
                              static_cast<unsigned long>(open_bytes), static_cast<unsigned long>(kRecordHead));

    const std::wstring folder = work_dir + L"\\trace";
    // The result is not looked at: a folder that already exists will do, and one that could not be
    // made shows up when the sink fails to open its file.
    CreateDirectoryW(folder.c_str(), nullptr);
    // Large enough for the longer of the two records, as both floors write from its start. The
    // content is filler; only the lengths match the real records.
    std::vector<char> record(message_bytes > open_bytes ? message_bytes : open_bytes, 'r');
    // The floor's file lies beside the trace file, so both meet the same volume. Its .bin
    // extension keeps it out of FindTraceFile's *.trc3 search.
    auto sink = std::make_unique<FileSink>(folder + L"\\floor.bin");
    if (!sink->Ok()) {
        message.PlatformLacks("cannot create the floor's file");
        scope.PlatformLacks("cannot create the floor's file");
        RemoveDirectoryW(folder.c_str());
        rows.push_back(message);
        rows.push_back(scope);
        return rows;
    }
    const std::int64_t n = Scaled(settings, 20000);
    auto message_floor = [&](std::int64_t k) {
        for (std::int64_t i = 0; i < k; ++i)
            sink->Write(record.data(), message_bytes);
    };
    auto scope_floor = [&](std::int64_t k) {
        for (std::int64_t i = 0; i < k; ++i) {
            sink->Write(record.data(), open_bytes);
            sink->Write(record.data(), kRecordHead);
        }
    };

    {
        // The configuration is read once, at the start; the registry is put back at once.
        TraceConfigOverride config(folder, 0);
        if (config.Ok())
            rv::TraceStart(GetModuleHandleW(nullptr));
        else
            message.unavailable = scope.unavailable = config.Error();
    }
    const std::wstring trace_file = FindTraceFile(folder);
    // Looked at only if the configuration could be set, so that an error from the override is not
    // replaced by this more general one.
    if (message.unavailable.empty() && (!rv::TraceIsOn() || trace_file.empty())) {
        message.unavailable = scope.unavailable = "TraceStart opened no trace file although the registry "
                                                  "switches tracing on";
    }
    if (message.unavailable.empty()) {
        // Check that records really reach the file before timing them.
        const int probes = 100;
        // Opened before the first size is read, so its own opening record is not counted among the
        // probes. It closes at the end of this block, before TraceStop.
        rv::CTraceScope outer("bench", 0);
        const LONGLONG before = FileSize(trace_file);
        MessageLoop(outer, probes);
        const LONGLONG after_messages = FileSize(trace_file);
        ScopeLoop(probes);
        const LONGLONG after_scopes = FileSize(trace_file);
        // A lower bound: 100 messages must add at least 2900 bytes, and further growth is
        // accepted. The scopes are checked likewise, with an opening and a closing record apiece.
        if (after_messages - before < static_cast<LONGLONG>(probes) * message_bytes) {
            message.unavailable = Format("%d message lines grew the trace file by %lld bytes only", probes,
                                         after_messages - before);
        }
        if (after_scopes - after_messages < static_cast<LONGLONG>(probes) * (open_bytes + kRecordHead)) {
            scope.unavailable = Format("%d scopes grew the trace file by %lld bytes only", probes,
                                       after_scopes - after_messages);
        }
        // The two rows stand or fall separately: a failed probe of one does not keep the other
        // from being measured.
        if (message.unavailable.empty())
            message.measured = Compare(settings, n, [&](std::int64_t k) { MessageLoop(outer, k); }, message_floor);
        if (scope.unavailable.empty())
            scope.measured = Compare(settings, n, ScopeLoop, scope_floor);
        if (message.unavailable.empty()) {
            // Compared with the floor of the fixed message although the text grows with the
            // number: a four-digit one makes a record of 32 bytes against the floor's 29.
            const Stats changing = Measure(settings, n, [&](std::int64_t k) { ChangingMessageLoop(outer, k); });
            message.notes.push_back(Format("the line with a frame number that changes at every record: %.1f ns/op, "
                                           "%.2f times the floor's median",
                                           changing.median, changing.median / message.measured.floor.median));
        }
        message.notes.push_back(Format("trace file reached %lld bytes; Verbosity 0", FileSize(trace_file)));
        AddMessageBreakdown(settings, n, message);
    }
    // A row whose path could not run still reports its floor. Compare has already filled it in for
    // the others.
    if (!message.unavailable.empty())
        message.measured.floor = Measure(settings, n, message_floor);
    if (!scope.unavailable.empty())
        scope.measured.floor = Measure(settings, n, scope_floor);
    // Order matters here: tracing stops and the sink is released before the trace file is deleted,
    // and the folder goes last because RemoveDirectoryW removes only an empty one. TraceStop is
    // also reached when the configuration failed and TraceStart was not called.
    rv::TraceStop();
    sink.reset();
    if (!trace_file.empty())
        DeleteFileW(trace_file.c_str());
    RemoveDirectoryW(folder.c_str());
    rows.push_back(message);
    rows.push_back(scope);
    return rows;
}

}  // namespace bench
