// The trace reader: decoding, nesting, times, filters, the two output forms, and clear
// refusals of files it cannot read.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "decode.h"
#include "support/paths.h"
#include "support/program_run.h"
#include "trace/trace.h"
#include "trace/trace_cipher.h"
#include "trace/trace_header.h"
#include "trace_file_fixture.h"

namespace {

// The line with the single dot ends the header; the records follow directly after it.
const char kHeader[] = "trace3\r\nCompiled: Jan  1 2025 00:00:00\r\n.\r\n";

// Takes the length from the text before enciphering, which does not change it. The head stays
// plain, and the text starts from the initial block in every record.
std::string Record(DWORD thread, char type, std::string text)
{
    std::string head(7, '\0');
    for (int i = 0; i < 4; ++i)
        head[i] = static_cast<char>(thread >> (8 * i));
    head[4] = type;
    head[5] = static_cast<char>(text.size());
    head[6] = static_cast<char>(text.size() >> 8);
    rv::trace::CfbEncipher(reinterpret_cast<unsigned char *>(text.data()), text.size(), rv::trace::BuildTraceKey(),
                           rv::trace::BuildTraceInitialBlock());
    return head + text;
}

// Two threads, nested scopes, lines, stamps, a continuation.
std::string SampleTrace()
{
    // Thread 5 opens two scopes at 0 ms, thread 9 one at 250 ms, and all three close at 1000 ms.
    // Thread 7 closes a scope it never opened, and the last scope stays open. That last record is
    // 19 bytes long, 7 of head and 12 of text, which the truncation cases below count on.
    return std::string(kHeader) + Record(5, 't', "03/04/25") + Record(5, 'T', "10:00:00.000") +
           Record(5, '>', "camera_open") + Record(9, 'G', "CRvWorkingThread::Run") + Record(5, '>', "camera::Open") +
           Record(5, 'T', "10:00:00.250") + Record(5, 'U', "graph built") + Record(9, '>', "camera_get_image") +
           Record(5, 'E', "-1 no extension unit") + Record(5, 'T', "10:00:01.000") + Record(5, '<', "") +
           Record(9, '<', "") + Record(5, '<', "") + Record(7, '<', "") + Record(0, 'N', "03-04-2025") +
           Record(5, '>', "camera_close");
}

struct Decoded {
    int code;
    std::string out;
    std::string problem;
};

// The source and the stream live only for this call; the code, the output and the problem text are
// handed back together so that a test can check them side by side.
Decoded Decode(const std::string &bytes, const rvtrace::Options &options = {})
{
    rvtrace::MemorySource source(bytes);
    std::ostringstream out;
    Decoded d;
    d.code = rvtrace::DecodeTrace(source, options, out, d.problem);
    d.out = out.str();
    return d;
}

}  // namespace

TEST(RvTrace, PrintsHeaderThenRecordsWithNestingAndTimes)
{
    const Decoded d = Decode(SampleTrace());
    EXPECT_EQ(d.code, rvtrace::kExitOk) << d.problem;
    // A time holds for all threads until the next stamp, so thread 9's lines show times stamped by
    // thread 5. Its scope opened at 250 ms and closed at 1000 ms, hence 750 ms. Each open scope of
    // the same thread indents by two more spaces.
    EXPECT_EQ(d.out,
              "trace3\n"
              "Compiled: Jan  1 2025 00:00:00\n"
              ".\n"
              "-- date 03/04/25\n"
              "10:00:00.000        5  > camera_open\n"
              "10:00:00.000        9    worker started: CRvWorkingThread::Run\n"
              "10:00:00.000        5    > camera::Open\n"
              "10:00:00.250        5        graph built\n"
              "10:00:00.250        9  > camera_get_image\n"
              "10:00:00.250        5        ERROR -1 no extension unit\n"
              "10:00:01.000        5    < camera::Open  (1000 ms)\n"
              "10:00:01.000        9  < camera_get_image  (750 ms)\n"
              "10:00:01.000        5  < camera_open  (1000 ms)\n"
              "10:00:01.000        7  < (no open scope on this thread)\n"
              "== trace continued 03-04-2025\n"
              "10:00:01.000        5  > camera_close\n"
              "-- thread 5 ends inside: camera_close\n");
}

TEST(RvTrace, Filters)
{
    rvtrace::Options thread9;
    // Date and continuation lines stay although threads 5 and 0 wrote them. The stamps of thread 5
    // still count as well, or the 750 ms could not come out.
    thread9.threads = {9};
    EXPECT_EQ(Decode(SampleTrace(), thread9).out,
              "trace3\nCompiled: Jan  1 2025 00:00:00\n.\n"
              "-- date 03/04/25\n"
              "10:00:00.000        9    worker started: CRvWorkingThread::Run\n"
              "10:00:00.250        9  > camera_get_image\n"
              "10:00:01.000        9  < camera_get_image  (750 ms)\n"
              "== trace continued 03-04-2025\n");

    rvtrace::Options outermost;
    // Leaves the outermost scopes only: the message is missing too, because it lies inside two.
    outermost.max_depth = 1;
    const std::string out = Decode(SampleTrace(), outermost).out;
    EXPECT_NE(out.find("> camera_open"), std::string::npos);
    EXPECT_EQ(out.find("camera::Open"), std::string::npos);
    EXPECT_EQ(out.find("graph built"), std::string::npos);

    rvtrace::Options errors;
    // Without the scope lines an error would lose its place, so the open scopes follow it in
    // brackets, outermost first.
    errors.errors_only = true;
    EXPECT_EQ(Decode(SampleTrace(), errors).out,
              "trace3\nCompiled: Jan  1 2025 00:00:00\n.\n"
              "10:00:00.250        5  ERROR -1 no extension unit   [camera_open > camera::Open]\n");
}

TEST(RvTrace, JsonIsAChromeTraceEventTimeline)
{
    rvtrace::Options json;
    json.json = true;
    const Decoded d = Decode(SampleTrace(), json);
    EXPECT_EQ(d.code, rvtrace::kExitOk);
    // A search from the end limited to position 0 tests whether the output starts with this text.
    EXPECT_EQ(d.out.rfind("{\"traceEvents\":[", 0), 0u);
    // ts counts microseconds from 10:00:00.000, the sample's first time: the message at 250 ms has
    // 250000.
    EXPECT_NE(d.out.find("{\"name\":\"camera::Open\",\"ph\":\"B\",\"ts\":0,\"pid\":1,\"tid\":5}"), std::string::npos);
    EXPECT_NE(d.out.find("{\"name\":\"camera::Open\",\"ph\":\"E\",\"ts\":1000000,\"pid\":1,\"tid\":5}"), std::string::npos);
    EXPECT_NE(d.out.find("{\"name\":\"graph built\",\"ph\":\"i\",\"ts\":250000,\"pid\":1,\"tid\":5,\"s\":\"t\""),
              std::string::npos);
    EXPECT_NE(d.out.find("\"name\":\"ERROR -1 no extension unit\""), std::string::npos);
    EXPECT_NE(d.out.find("\"displayTimeUnit\":\"ms\""), std::string::npos);
    // Every end has its begin: four opens, three closes with a scope (the stray one is left out).
    auto count = [&](const char *what) {
        std::size_t n = 0;
        for (std::size_t at = d.out.find(what); at != std::string::npos; at = d.out.find(what, at + 1))
            ++n;
        return n;
    };
    // One begin more than there are ends, because camera_close is still open when the trace stops.
    EXPECT_EQ(count("\"ph\":\"B\""), 4u);
    EXPECT_EQ(count("\"ph\":\"E\""), 3u);
    EXPECT_EQ(d.out.substr(d.out.size() - 3), "}}\n");
}

TEST(RvTrace, JsonEscapesTextAndKeepsItValidUtf8)
{
    // Quote and backslash get a backslash; the line feed, a control character, becomes a
    // four-digit escape.
    EXPECT_EQ(rvtrace::JsonEscape("a\"b\\c\n"), "a\\\"b\\\\c\\u000a");
    EXPECT_EQ(rvtrace::JsonEscape("caf\xC3\xA9"), "caf\xC3\xA9");
    // A lone 0xE9 starts a three-byte UTF-8 sequence that never comes, so the text is converted
    // from Latin-1 and the output stays valid.
    EXPECT_EQ(rvtrace::JsonEscape("caf\xE9"), "caf\xC3\xA9");   // not UTF-8: taken as Latin-1
}

TEST(RvTrace, RefusesWhatItCannotRead)
{
    struct Case {
        std::string bytes;
        int code;
        const char *problem;
    };
    const std::string sample = SampleTrace();
    // "trac" could still become a valid first line and so counts as cut off, while "trace2" is
    // refused as another format. Removing 3 bytes of the sample leaves 9 of the last text's 12
    // bytes; removing 14 leaves 5 of the 7 head bytes. A '<' record must have no text, so a length
    // of 1 is impossible.
    const Case cases[] = {
        {"", rvtrace::kExitNotATrace, "not a trace file"},
        {"MZ\x90\x00 this is a program", rvtrace::kExitNotATrace, "not a trace file"},
        {"trace2\r\n.\r\n", rvtrace::kExitNotATrace, "not a trace file"},
        {"trac", rvtrace::kExitTruncated, "first line"},
        {"trace3\r\nCompiled: x\r\n", rvtrace::kExitTruncated, "inside its header"},
        {"trace3\r\n" + std::string(300, 'x') + "\r\n", rvtrace::kExitNotATrace, "longer than 260"},
        {sample.substr(0, sample.size() - 3), rvtrace::kExitTruncated, "last record is truncated"},
        {sample.substr(0, sample.size() - 14), rvtrace::kExitTruncated, "head is cut"},
        {std::string(kHeader) + Record(1, 'Z', "x"), rvtrace::kExitCorrupt, "unknown type 0x5A"},
        {std::string(kHeader) + Record(1, '<', "x"), rvtrace::kExitCorrupt, "impossible length"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.problem);
        const Decoded d = Decode(c.bytes);
        EXPECT_EQ(d.code, c.code);
        EXPECT_NE(d.problem.find(c.problem), std::string::npos) << d.problem;
    }
    // Everything before the truncation is still printed.
    const Decoded cut = Decode(sample.substr(0, sample.size() - 3));
    EXPECT_NE(cut.out.find("== trace continued 03-04-2025"), std::string::npos);
    // The cut record is left out whole; no part of its text is printed.
    EXPECT_EQ(cut.out.find("camera_close"), std::string::npos);
}

namespace {

// Here the reader gets files written by the library, so a format changed on one side alone fails,
// which the hand-made records above would not show.
class RvTraceOnLibraryFiles : public rvtest::TraceFileTest {};

}  // namespace

TEST_F(RvTraceOnLibraryFiles, DecodesWhatTheLibraryWrites)
{
    // The Verbosity must reach 10, or the inner scope and its message would not be recorded.
    StartTrace(10);
    // The reader refuses a file that does not begin with the header, so it is written before the
    // first record.
    rv::trace::WriteTraceHeader(nullptr, true);
    {
        rv::CTraceScope outer("camera_open", 0);
        rv::CTraceScope inner("camera::Open", 10);
        inner.Message("opened %s", "reader");
        inner.Error("camera::Open, failed", -3);
    }
    StopTrace();
    const Decoded d = Decode(FileBytes());
    EXPECT_EQ(d.code, rvtrace::kExitOk) << d.problem;
    EXPECT_EQ(d.out.rfind("trace3\nCompiled: ", 0), 0u) << d.out;
    EXPECT_NE(d.out.find("FileVersion: UNKNOWN\n"), std::string::npos);
    EXPECT_NE(d.out.find("  > camera_open\n"), std::string::npos);
    EXPECT_NE(d.out.find("    > camera::Open\n"), std::string::npos);
    // Times and durations vary from run to run, so only the fixed parts are compared. The eight
    // spaces are two after the thread, four for two open scopes and two in place of the arrow.
    EXPECT_NE(d.out.find("        opened reader\n"), std::string::npos);
    EXPECT_NE(d.out.find("        ERROR -3 camera::Open, failed\n"), std::string::npos);
    EXPECT_NE(d.out.find("    < camera::Open  ("), std::string::npos);
    EXPECT_NE(d.out.find("  < camera_open  ("), std::string::npos);
}

namespace {

// Runs build\bin\rvtrace.exe with its output captured.
rvtest::ProgramExit RunRvTrace(const std::wstring &arguments)
{
    return rvtest::RunProgram(L"\"" + rvtest::BuildDir() + L"\\bin\\rvtrace.exe\" " + arguments, 60000);
}

}  // namespace

TEST_F(RvTraceOnLibraryFiles, TheToolReportsEachProblemWithOneMessageAndItsExitCode)
{
    StartTrace(0);
    rv::trace::WriteTraceHeader(nullptr, true);
    { rv::CTraceScope scope("camera_init", 0); }
    StopTrace();
    const std::wstring file = L"\"" + Path() + L"\"";

    rvtest::ProgramExit ok = RunRvTrace(file);
    EXPECT_EQ(ok, 0);
    EXPECT_NE(ok.out.find("> camera_init"), std::string::npos) << ok.out;
    EXPECT_TRUE(ok.err.empty()) << ok.err;

    rvtest::ProgramExit json = RunRvTrace(L"--json " + file);
    EXPECT_EQ(json, 0);
    EXPECT_NE(json.out.find("\"name\":\"camera_init\",\"ph\":\"B\""), std::string::npos) << json.out;

    rvtest::ProgramExit missing = RunRvTrace(L"\"" + Path() + L".missing\"");
    EXPECT_EQ(missing, rvtrace::kExitUnreadable);
    EXPECT_NE(missing.err.find("cannot be opened"), std::string::npos) << missing.err;

    // Cut into the last record.
    const std::string bytes = FileBytes();
    HANDLE cut = CreateFileW(Path().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(cut, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    // The last record is the '<', a bare head of seven bytes. Two bytes fewer leave five of them,
    // so the opening record before it is whole and is still printed.
    WriteFile(cut, bytes.data(), static_cast<DWORD>(bytes.size() - 2), &written, nullptr);
    CloseHandle(cut);
    rvtest::ProgramExit truncated = RunRvTrace(file);
    EXPECT_EQ(truncated, rvtrace::kExitTruncated);
    EXPECT_NE(truncated.err.find("truncated"), std::string::npos) << truncated.err;
    EXPECT_NE(truncated.out.find("> camera_init"), std::string::npos) << truncated.out;
    // One line end means one message, even though the file was partly decoded.
    EXPECT_EQ(std::count(truncated.err.begin(), truncated.err.end(), '\n'), 1);

    rvtest::ProgramExit usage = RunRvTrace(L"--bogus");
    EXPECT_EQ(usage, rvtrace::kExitUsage);
}

// A trace kept where the ANSI code page has no names for the characters of its folder: the
// tool opens it by its UTF-16 name, and says its path in UTF-8 when it cannot.
TEST_F(RvTraceOnLibraryFiles, TheToolTakesAndPrintsPathsInAnyCharacters)
{
    StartTrace(0);
    rv::trace::WriteTraceHeader(nullptr, true);
    { rv::CTraceScope scope("camera_init", 0); }
    StopTrace();
    wchar_t temp[MAX_PATH] = {};
    ASSERT_NE(GetTempPathW(MAX_PATH, temp), 0u);
    // Cyrillic, Greek, CJK and a character beyond the basic plane (a surrogate pair).
    const std::wstring folder_name = L"rvtrace-\u0442\u0440\u0430\u0441\u0441\u0430-\u03b4\u03ad\u03bd\u03c4\u03c1\u03bf-"
                                     L"\u6307\u7d0b-\U0001F5C2-" + std::to_wstring(GetCurrentProcessId());
    // The process id in the name keeps runs at the same time from sharing a folder.
    const std::wstring folder = std::wstring(temp) + folder_name;
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    const std::wstring file = folder + L"\\\u0441\u043b\u0435\u0434.trc3";
    ASSERT_TRUE(CopyFileW(Path().c_str(), file.c_str(), TRUE));

    rvtest::ProgramExit printed = RunRvTrace(L"\"" + file + L"\"");
    EXPECT_EQ(printed, 0);
    EXPECT_NE(printed.out.find("> camera_init"), std::string::npos) << printed.out;

    const std::wstring missing = folder + L"\\\u043d\u0435\u0442.trc3";
    rvtest::ProgramExit refused = RunRvTrace(L"\"" + missing + L"\"");
    EXPECT_EQ(refused, rvtrace::kExitUnreadable);
    // A UTF-16 unit needs at most three bytes in UTF-8, so four for each leave room. The length -1
    // converts the terminator too, which the std::string below relies on.
    char utf8[MAX_PATH * 4] = {};
    ASSERT_GT(WideCharToMultiByte(CP_UTF8, 0, missing.c_str(), -1, utf8, sizeof utf8, nullptr, nullptr), 0);
    EXPECT_NE(refused.err.find(std::string(utf8) + ": cannot be opened"), std::string::npos) << refused.err;

    // The file goes first, because RemoveDirectoryW removes only an empty folder.
    DeleteFileW(file.c_str());
    RemoveDirectoryW(folder.c_str());
}
