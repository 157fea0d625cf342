// Scopes, lines and time stamps as records in the file: layout, filters, stamps.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "rvuvc_build_settings.h"
#include "trace/trace.h"
#include "trace/trace_cipher.h"
#include "trace/trace_records.h"
#include "trace/trace_state.h"
#include "trace_file_fixture.h"

using rvtest::Describe;
using Lines = std::vector<std::string>;

namespace {

// The class is empty: StartTrace, StopTrace, FileBytes and Records are inherited, and the name
// groups the tests below.
class TraceRecords : public rvtest::TraceFileTest {};

// Builds the seven plain bytes that stand before a record's text: the thread id in bytes 0 to 3,
// the type in byte 4, the text length in bytes 5 and 6, both numbers low byte first. A length of
// 21 becomes 15 00 in hexadecimal. The length has 16 bits, so n must not pass 65535.
std::string Head(DWORD thread, char type, std::size_t n)
{
    std::string head(7, '\0');
    for (int i = 0; i < 4; ++i)
        head[i] = static_cast<char>(thread >> (8 * i));
    head[4] = type;
    head[5] = static_cast<char>(n);
    head[6] = static_cast<char>(n >> 8);
    return head;
}

// The text comes by value and is enciphered in its own buffer, so its length stays the same and
// the caller's string is untouched. Each call starts again from the initial block, so the expected
// bytes of a record do not depend on the records before it.
std::string Enciphered(std::string text)
{
    rv::trace::CfbEncipher(reinterpret_cast<unsigned char *>(text.data()), text.size(), rv::trace::BuildTraceKey(),
                           rv::trace::BuildTraceInitialBlock());
    return text;
}

// wDayOfWeek stays zero. SystemTimeToFileTime ignores that field, so ClockAt can take these values
// as they are.
SYSTEMTIME Time(int year, int month, int day, int hour, int minute, int second, int ms)
{
    SYSTEMTIME t = {};
    t.wYear = static_cast<WORD>(year);
    t.wMonth = static_cast<WORD>(month);
    t.wDay = static_cast<WORD>(day);
    t.wHour = static_cast<WORD>(hour);
    t.wMinute = static_cast<WORD>(minute);
    t.wSecond = static_cast<WORD>(second);
    t.wMilliseconds = static_cast<WORD>(ms);
    return t;
}

}  // namespace

TEST_F(TraceRecords, ByteLayoutOfEachType)
{
    StartTrace(0);
    const DWORD me = GetCurrentThreadId();
    {
        // The block ends the scope before the bytes are read: the destructor writes the closing
        // '<', the last expected record.
        rv::CTraceScope scope("camera_open", 0);
        scope.Message("value %d", 7);
        scope.Error("failed", -5);
        scope.WorkerStart();
    }
    // Read before StopTrace, so the records must be readable in the file while tracing is still
    // on.
    const std::string bytes = FileBytes();
    StopTrace();

    // Walk the file: stamps may come anywhere the clock ticked; the rest is exact.
    std::vector<std::string> expected = {
        Head(me, '>', 11) + Enciphered("camera_open"), Head(me, 'U', 7) + Enciphered("value 7"),
        Head(me, 'E', 9) + Enciphered("-5 failed"), Head(me, 'G', 21) + Enciphered("CRvWorkingThread::Run"),
        Head(me, '<', 0)};
    // at is the offset of the current head and next the index in expected; a stamp moves at alone.
    std::size_t at = 0, next = 0;
    int stamps = 0;
    while (at < bytes.size()) {
        // With less than a whole head left, the reads at at + 4 to at + 6 would pass the end, so
        // the test stops here. The loop condition keeps the unsigned subtraction from wrapping.
        ASSERT_GE(bytes.size() - at, 7u);
        const char type = bytes[at + 4];
        // The casts keep length bytes of 0x80 and above from being sign-extended. The bytes 15 00
        // give 21, the length of the worker's name.
        const std::size_t n = static_cast<unsigned char>(bytes[at + 5]) | static_cast<unsigned char>(bytes[at + 6]) << 8;
        if (type == 't' || type == 'T') {
            // The text of a stamp depends on the clock, so only its length is checked: 8 for a
            // date like 12/31/24, 12 for a time like 23:59:59.998.
            EXPECT_EQ(n, type == 't' ? 8u : 12u);
            ++stamps;
        } else {
            ASSERT_LT(next, expected.size());
            // substr stops at the end of the bytes, so a record cut short shows up as a difference
            // here.
            EXPECT_EQ(bytes.substr(at, 7 + n), expected[next]) << "record " << next;
            ++next;
        }
        at += 7 + n;
    }
    // The loop alone would accept a file that lacks its last records, or an empty one.
    EXPECT_EQ(next, expected.size());
    EXPECT_GE(stamps, 2);   // at least the first record's t and T
}

TEST_F(TraceRecords, FirstRecordIsStampedWithDateAndTime)
{
    StartTrace(0);
    { rv::CTraceScope scope("first", 0); }
    StopTrace();
    const auto records = Records();
    // At least t, T, > and <. There can be more, since the clock may tick before the scope closes.
    ASSERT_GE(records.size(), 4u);
    EXPECT_EQ(records[0].type, 't');
    EXPECT_EQ(records[1].type, 'T');
    EXPECT_EQ(records[2].type, '>');
    SYSTEMTIME now;
    GetLocalTime(&now);
    char date[16];
    // The remainder gives the two-digit year of the stamp: 2025 becomes 25.
    std::snprintf(date, sizeof date, "%02d/%02d/%02d", now.wMonth, now.wDay, now.wYear % 100);
    EXPECT_EQ(records[0].text.size(), 8u);
    EXPECT_EQ(records[1].text.size(), 12u);
    EXPECT_EQ(records[1].text[2], ':');
    EXPECT_EQ(records[1].text[8], '.');
    // Unless midnight passed during the test.
    if (records[0].text != date)
        ADD_FAILURE() << records[0].text << " vs " << date;
}

TEST_F(TraceRecords, StampsOnlyWhenTheTimeChanged)
{
    StartTrace(0);
    {
        // WriteTimeStampAt is called directly here, so the test itself holds the trace lock around
        // the calls and around the read of lastStamp.
        rv::trace::CTraceLockGuard lock;
        rv::trace::WriteTimeStampAt(Time(2024, 12, 31, 23, 59, 59, 998));   // first: t and T
        rv::trace::WriteTimeStampAt(Time(2024, 12, 31, 23, 59, 59, 998));   // same millisecond: nothing
        rv::trace::WriteTimeStampAt(Time(2024, 12, 31, 23, 59, 59, 999));   // T only
        rv::trace::WriteTimeStampAt(Time(2025, 1, 1, 0, 0, 0, 0));          // after midnight: t and T
        rv::trace::WriteTimeStampAt(Time(2025, 1, 1, 0, 0, 0, 0));
        rv::trace::WriteTimeStampAt(Time(2025, 1, 1, 7, 0, 0, 0));          // the hour alone
        EXPECT_EQ(rv::trace::lastStamp.wHour, 7);
    }
    StopTrace();
    // The six calls write 2, 0, 1, 2, 0 and 1 records, which makes the six lines expected. A date
    // is written again only when the day changed, so the jump to seven o'clock brings a T alone.
    EXPECT_EQ(Describe(Records()), (Lines{"t:12/31/24", "T:23:59:59.998", "T:23:59:59.999", "t:01/01/25",
                                          "T:00:00:00.000", "T:07:00:00.000"}));
}

// Readings of the system clock, as GetSystemTimeAsFileTime gives them, of a local time and
// a number of 100 ns ticks into its millisecond.
FILETIME ClockAt(const SYSTEMTIME &local, ULONGLONG ticks_into_millisecond)
{
    // The EXPECT form is needed in this function: ASSERT returns without a value, which a function
    // returning FILETIME does not allow.
    FILETIME local_ticks, system_ticks;
    EXPECT_TRUE(SystemTimeToFileTime(&local, &local_ticks));
    EXPECT_TRUE(LocalFileTimeToFileTime(&local_ticks, &system_ticks));
    ULARGE_INTEGER value;
    value.LowPart = system_ticks.dwLowDateTime;
    value.HighPart = system_ticks.dwHighDateTime;
    // Added to the joined 64-bit value so that a carry reaches the high half. A millisecond has
    // 10000 ticks, so 9999 is the last count that stays inside it.
    value.QuadPart += ticks_into_millisecond;
    return FILETIME{value.LowPart, value.HighPart};
}

TEST_F(TraceRecords, ClockReadingsStampEachChangedMillisecondOnce)
{
    const SYSTEMTIME before_midnight = Time(2024, 12, 31, 23, 59, 59, 998);
    struct Step {
        const char *what;
        FILETIME clock;
        // Only the records that this step adds, not those of earlier steps.
        Lines stamps;
    };
    // The order matters, because each reading is compared with what the step before left behind. A
    // change counts in either direction, so the clock set back is stamped too. The last step moves
    // from 23:59:59.998 to 00:59:59.998: minute, second and millisecond are equal, and only the
    // hour and the date show that the time is new.
    const Step steps[] = {
        {"first", ClockAt(before_midnight, 3000), {"t:12/31/24", "T:23:59:59.998"}},
        {"later in the same millisecond", ClockAt(before_midnight, 9999), {}},
        {"the next millisecond", ClockAt(Time(2024, 12, 31, 23, 59, 59, 999), 0), {"T:23:59:59.999"}},
        {"after midnight", ClockAt(Time(2025, 1, 1, 0, 0, 0, 0), 1), {"t:01/01/25", "T:00:00:00.000"}},
        {"the same millisecond again", ClockAt(Time(2025, 1, 1, 0, 0, 0, 0), 5000), {}},
        {"clock set back a day", ClockAt(before_midnight, 0), {"t:12/31/24", "T:23:59:59.998"}},
        {"clock set forward an hour", ClockAt(Time(2025, 1, 1, 0, 59, 59, 998), 0), {"t:01/01/25", "T:00:59:59.998"}},
    };
    StartTrace(0);
    // Number of records already checked. Records gives the whole file each time, and the part from
    // this index on belongs to the current step.
    std::size_t seen = 0;
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        {
            rv::trace::CTraceLockGuard lock;
            rv::trace::WriteTimeStampForSystemTime(step.clock);
        }
        const auto records = Records();
        EXPECT_EQ(Describe(std::vector<rvtrace::Record>(records.begin() + static_cast<std::ptrdiff_t>(seen), records.end())),
                  step.stamps);
        seen = records.size();
    }
    // A stamp written for a local time of its own leaves no millisecond behind that would
    // hide the next reading: lastStamp is no longer that millisecond's time.
    {
        rv::trace::CTraceLockGuard lock;
        rv::trace::WriteTimeStampAt(Time(2030, 6, 1, 12, 0, 0, 0));
        rv::trace::WriteTimeStampForSystemTime(ClockAt(before_midnight, 0));
    }
    StopTrace();
    const auto records = Records();
    EXPECT_EQ(Describe(std::vector<rvtrace::Record>(records.begin() + static_cast<std::ptrdiff_t>(seen), records.end())),
              (Lines{"t:06/01/30", "T:12:00:00.000", "t:12/31/24", "T:23:59:59.998"}));
}

// Each record's clock reading lies between two readings taken around the record here: a
// record that began in a later millisecond than the one before it ended must be stamped,
// one whose whole span shares one millisecond with the record before must not.
TEST_F(TraceRecords, EveryRecordInANewMillisecondIsStampedAndNoOtherIs)
{
    auto millisecond = [] {
        FILETIME now;
        GetSystemTimeAsFileTime(&now);
        // Joins the two halves into one count of 100 ns ticks; dividing by 10000 leaves whole
        // milliseconds.
        return (static_cast<ULONGLONG>(now.dwHighDateTime) << 32 | now.dwLowDateTime) / 10000;
    };
    // Until the clock has moved on a few times (it may move in steps of several
    // milliseconds), within a bound on the lines that no clock can take to tick five times.
    constexpr int kTicks = 5, kMaxLines = 200000;
    std::vector<ULONGLONG> began, ended;
    int ticks = 0;
    StartTrace(0);
    {
        rv::CTraceScope scope("clock", 99);   // above the Verbosity: the error lines alone
        while (ticks < kTicks && began.size() < kMaxLines) {
            began.push_back(millisecond());
            scope.Error("line", -1);
            ended.push_back(millisecond());
            // Compares this line's start with the end of the line before, which is the last but
            // one entry now that this line's own end is stored. The size check keeps the first
            // line from looking for an entry before it.
            if (began.size() > 1 && began.back() > ended[ended.size() - 2])
                ++ticks;
        }
    }
    StopTrace();
    // Fails if the line limit ended the loop first: with too few ticks the checks below would
    // prove little.
    ASSERT_EQ(ticks, kTicks);
    const std::size_t lines = began.size();
    std::vector<bool> stamped;
    // Set by a time record and used up by the next error line, so stamped gets one entry for each
    // line. Date records are passed over.
    bool stamp_pending = false;
    for (const auto &record : Records()) {
        if (record.type == 'T') {
            EXPECT_FALSE(stamp_pending) << "two time records before one line";
            stamp_pending = true;
        } else if (record.type == 'E') {
            stamped.push_back(stamp_pending);
            stamp_pending = false;
        }
    }
    // Must hold before the loop below uses the same index for stamped, began and ended.
    ASSERT_EQ(stamped.size(), lines);
    EXPECT_TRUE(stamped[0]);
    for (std::size_t i = 1; i < lines; ++i) {
        // If the line before ran from 100 to 100 and this one from 101 to 101, the two clock
        // readings must differ and a stamp is due.
        if (began[i] > ended[i - 1]) {
            EXPECT_TRUE(stamped[i]) << "line " << i << " began in a new millisecond";
        }
        // Equal values here mean that both lines lie within one millisecond. If the line before
        // ran from 100 to 101 and this one from 101 to 101, neither check applies, because the
        // earlier reading may have been either value.
        if (ended[i] == began[i - 1]) {
            EXPECT_FALSE(stamped[i]) << "line " << i << " shares the millisecond of the line before";
        }
    }
}

TEST_F(TraceRecords, VerbosityFiltersScopesAndTheirMessagesButNotErrors)
{
    struct Case {
        int verbosity;
        Lines expected;
    };
    // A scope is recorded when its level is not above the Verbosity, so level 10 passes at 10. Its
    // messages follow the scope, while the error is recorded in each case. At -1 not even level 0
    // passes.
    const Case cases[] = {
        {0, {">:outer", "U:outer line", "E:-1 inner error", "<:"}},
        {10, {">:outer", "U:outer line", ">:inner", "U:inner line", "E:-1 inner error", "<:", "<:"}},
        {-1, {"E:-1 inner error", "G:CRvWorkingThread::Run"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.verbosity);
        // Each case expects nothing but its own records, so every start must give an empty trace.
        StartTrace(c.verbosity);
        {
            rv::CTraceScope outer("outer", 0);
            outer.Message("outer line");
            // Declared after outer and so destroyed first: the first '<' is the inner scope's.
            rv::CTraceScope inner("inner", 10);
            inner.Message("inner line");
            inner.Error("inner error", -1);
            if (c.verbosity < 0)
                inner.WorkerStart();
        }
        StopTrace();
        EXPECT_EQ(Describe(RecordsWithoutStamps()), c.expected);
    }
}

TEST_F(TraceRecords, CodeFilterDropsSuccessesOfOtherFacilities)
{
    // Puts the low 13 bits of the id where an HRESULT keeps its facility, from bit 16 up. The mask
    // also keeps the sign bit clear, so this is a success code.
    const int own = static_cast<int>((RVUVC_MAKER_VID & 0x1FFF) << 16);
    struct Case {
        int code;
        bool recorded;
    };
    // Negative codes are recorded whatever their facility: 0x80070005, as an int -2147024891,
    // passes, while 0x00070005 with the same facility 7 is dropped.
    const Case cases[] = {
        {-1, true},
        {static_cast<int>(0x80070005u), true},
        {0, false},
        {1, false},
        {0x00090001, true},        // facility 9
        {own | 0x0042, true},      // the library's own facility
        {0x00070005, false},       // another facility
        {own + 0x00010000, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        StartTrace(0);
        {
            rv::CTraceScope scope("s", 99);   // above the Verbosity: only the error may appear
            scope.Error("text", c.code);
        }
        StopTrace();
        const auto records = Records();   // stamps included: a dropped code writes none
        if (c.recorded) {
            ASSERT_FALSE(records.empty());
            // The scope is above the Verbosity and writes no '<', so the error is the last record.
            EXPECT_EQ(records.back().type, 'E');
            EXPECT_EQ(records.back().text, std::to_string(c.code) + " text");
        } else {
            // The streamed text is evaluated only when the check fails, so front is not called on
            // an empty list.
            EXPECT_TRUE(records.empty()) << Describe(records).front();
        }
    }
}

TEST_F(TraceRecords, NamesAndErrorLines)
{
    StartTrace(0);
    const std::string long_name(120, 'n');
    {
        rv::CTraceScope cut(long_name.c_str(), 0);
        rv::CTraceScope null_name(nullptr, 0);
        null_name.Error("camera::GetImage, device lost", -6);
        null_name.Error(nullptr, -1);
        null_name.Error(std::string(500, 'e').c_str(), -2);
    }
    StopTrace();
    EXPECT_EQ(Describe(RecordsWithoutStamps()),
              (Lines{">:" + std::string(99, 'n'), ">:????", "E:-6 camera::GetImage, device lost", "E:-1 ",
                     "E:-2 " + std::string(397, 'e'), "<:", "<:"}));
}

TEST_F(TraceRecords, MessageTexts)
{
    StartTrace(0);
    {
        rv::CTraceScope scope("s", 0);
        scope.Message(nullptr);
        scope.Message("");
        // 0xE9 is the Latin-1 code of an accented e. The trace holds it as the two UTF-8 bytes C3
        // A9, so the recorded text is one byte longer than the text given.
        const char latin1[] = {'J', 'o', 's', static_cast<char>(0xE9), '\0'};
        scope.Message("camera found, %s", latin1);
        scope.Message("length: %d, buffer: 0x%x, result: %d", 4096, 0x1234ABCDu, -1);
    }
    StopTrace();
    const auto records = RecordsWithoutStamps();
    // The opening, four messages and the close. A null and an empty message each still make a
    // record.
    ASSERT_EQ(records.size(), 6u);
    EXPECT_EQ(records[1].type, 'U');
    EXPECT_EQ(records[1].text, "");
    EXPECT_EQ(records[2].text, "");
    EXPECT_EQ(records[3].text, "camera found, Jos\xC3\xA9");
    EXPECT_EQ(records[4].text, "length: 4096, buffer: 0x1234abcd, result: -1");

    // Empty messages are stamped like any other: the file's first records are t, T, >.
    const auto all = Records();
    EXPECT_EQ(all[0].type, 't');
}

TEST_F(TraceRecords, TracingOffWritesNothingAndTakesNoLock)
{
    // No file and no lock exist: any attempt to lock would fault.
    ASSERT_FALSE(rv::TraceIsOn());
    ASSERT_EQ(rv::trace::traceLock, nullptr);
    {
        // Level 0 passes the filter at Verbosity 0, so the silence here comes from tracing being
        // off. The destructor runs before the file is checked.
        rv::CTraceScope scope("off", 0);
        scope.Message("nothing %d", 1);
        scope.Error("nothing", -1);
        scope.WorkerStart();
    }
    EXPECT_TRUE(FileBytes().empty());
}

TEST_F(TraceRecords, ExceptionsCloseTheScope)
{
    StartTrace(0);
    // Unwinding destroys the scope before the handler is entered, so '<' is written while the
    // trace is still on.
    try {
        rv::CTraceScope scope("throws", 0);
        throw 1;
    } catch (int) {
    }
    StopTrace();
    EXPECT_EQ(Describe(RecordsWithoutStamps()), (Lines{">:throws", "<:"}));
}

TEST_F(TraceRecords, ManyThreadsWritingAtOnceNeverTearARecord)
{
    StartTrace(0);
    constexpr int kThreads = 8, kLines = 400;
    std::vector<std::thread> threads;
    // Sized before the first thread starts, so the threads write to separate elements and the
    // vector never moves under them.
    std::vector<DWORD> ids(kThreads);
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &ids] {
            ids[t] = GetCurrentThreadId();
            rv::CTraceScope scope("worker", 0);
            for (int i = 0; i < kLines; ++i)
                scope.Message("thread %d line %d %s", t, i, "padding to make the record longer than a block");
        });
    // All threads must be done before StopTrace, and the joins also make their ids readable here.
    for (auto &thread : threads)
        thread.join();
    StopTrace();

    std::map<DWORD, int> next_line;
    for (const auto &record : Records()) {
        if (record.type != 'U')
            continue;
        int t = -1, i = -1;
        // A torn or mixed text would fail to parse or give a thread number that does not match the
        // id in the record's head.
        ASSERT_EQ(std::sscanf(record.text.c_str(), "thread %d line %d", &t, &i), 2) << record.text;
        ASSERT_GE(t, 0);
        ASSERT_LT(t, kThreads);
        EXPECT_EQ(record.thread, ids[t]);
        // A new map entry starts at 0, so each thread's lines must come as 0, 1, 2 and so on. A
        // lost or doubled line breaks the sequence.
        EXPECT_EQ(i, next_line[record.thread]++) << "lines of a thread stay in order";
    }
    // Catches lines missing at the end, which the sequence check cannot see: 400 for each of 8
    // threads, 3200 in all.
    for (DWORD id : ids)
        EXPECT_EQ(next_line[id], kLines);
}
