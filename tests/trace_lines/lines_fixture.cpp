/*
 * Runs the library against a described, simulated machine and turns the trace it writes into plain
 * text lines that tests compare with patterns. A test describes its readers after SetUp, starts
 * the trace and calls the exports; the records are then replayed through a timeline and kept for
 * one thread at a time. Expected lines are built from the trace's own formats, with '*' where a
 * value is left open. One wildcard match underlies the counting, ordering and absence checks.
 */
#include "trace_lines/lines_fixture.h"

#include <objbase.h>

#include <cstdio>

#include "api/globals.h"
#include "rvsim.h"
#include "timeline.h"

namespace lines {

void TraceLinesTest::SetUp()
{
    TraceFileTest::SetUp();
    // The host's thread opens cameras, so it must be in a COM apartment.
    com_ = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    ASSERT_TRUE(SUCCEEDED(com_));
}

void TraceLinesTest::TearDown()
{
    for (int i = 0; i < camera_device_count(); ++i)
        camera_close(Camera(i));
    rv::g_cameraMap.Clear();
    rvsim_configure("");
    TraceFileTest::TearDown();
    // gtest calls TearDown even after a fatal failure in SetUp; com_ starts as E_FAIL, so
    // CoUninitialize only balances an initialization that succeeded, S_FALSE included.
    if (SUCCEEDED(com_))
        CoUninitialize();
}

std::string Filled(const char *format, const std::vector<std::string> &arguments)
{
    std::string out;
    std::size_t next = 0;
    for (const char *at = format; *at; ++at) {
        if (*at != '%') {
            out += *at;
        } else if (at[1] == '%') {
            out += '%';
            ++at;
        } else {
            // Flags, width and length up to the conversion's letter.
            while (at[1] && std::string("-+ #0123456789.hlLzjt").find(at[1]) != std::string::npos)
                ++at;
            // Stops on the conversion's letter, which the loop then steps past. A format that ends
            // inside a conversion leaves at on its last character, so the loop's step lands on the
            // terminator and not beyond it.
            if (at[1])
                ++at;
            // "%s is %04x%%" with the one argument "a" becomes "a is *%"; surplus arguments are
            // ignored.
            out += next < arguments.size() ? arguments[next] : "*";
            ++next;
        }
    }
    return out;
}

std::string SerialOf(int position)
{
    char serial[48];
    std::snprintf(serial, sizeof serial, "{lines-%lu-%d}", GetCurrentProcessId(), position);
    return serial;
}

void TraceLinesTest::UseReaders(const std::vector<std::string> &bodies)
{
    std::string description;
    // The body follows the serial, so it may be empty, add keys to the reader or open a further
    // section after it.
    for (std::size_t i = 0; i < bodies.size(); ++i)
        description += "[reader]\nserial = " + SerialOf(static_cast<int>(i) + 1) + "\n" + bodies[i] + "\n";
    ASSERT_EQ(rvsim_configure(description.c_str()), 0) << rvsim_last_error();
    camera_device_enumerate(nullptr, 0);
    ASSERT_EQ(camera_device_count(), static_cast<int>(bodies.size()));
}

Lines TraceLinesTest::LinesOf(std::uint32_t thread) const
{
    rvtrace::Timeline timeline;
    Lines out;
    // Records of every thread go through the one timeline before the filter, so what it carries
    // from record to record covers the whole file.
    for (const auto &record : Records()) {
        const rvtrace::Event event = timeline.Apply(record);
        if (event.thread != thread)
            continue;
        switch (event.kind) {
        case rvtrace::Event::Kind::kOpen: out.push_back(">" + event.text); break;
        case rvtrace::Event::Kind::kClose: out.push_back("<" + event.text); break;
        case rvtrace::Event::Kind::kMessage: out.push_back("U:" + event.text); break;
        case rvtrace::Event::Kind::kError: out.push_back("E:" + event.text); break;
        case rvtrace::Event::Kind::kWorkerStart: out.push_back("G:" + event.text); break;
        default: break;
        }
    }
    return out;
}

std::uint32_t TraceLinesTest::ThreadOf(const std::string &line) const
{
    for (const auto &record : Records()) {
        const std::string described = (record.type == '>' ? std::string(">") : std::string(1, record.type) + ":") +
                                      record.text;
        if (described == line)
            return record.thread;
    }
    return 0;
}

bool Matches(const std::string &pattern, const std::string &line)
{
    // Greedy-free wildcard match: remember the last '*' and retry from one character on.
    std::size_t p = 0, l = 0, star = std::string::npos, resume = 0;
    while (l < line.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = l;
        } else if (p < pattern.size() && pattern[p] == line[l]) {
            ++p;
            ++l;
        } else if (star != std::string::npos) {
            // Lets the last '*' take one more character. For "a*bc" on "abbc", the 'b' at 1 fits
            // but 'c' fails at 2, so matching resumes at 2 and succeeds.
            p = star + 1;
            l = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

int CountOf(const Lines &lines, const std::string &pattern)
{
    int count = 0;
    for (const auto &line : lines)
        count += Matches(pattern, line) ? 1 : 0;
    return count;
}

namespace {

std::string Listing(const Lines &lines)
{
    std::string text;
    for (const auto &line : lines)
        text += "    " + line + "\n";
    return text;
}

}  // namespace

::testing::AssertionResult InOrder(const Lines &lines, const std::vector<std::string> &patterns)
{
    std::size_t at = 0;
    for (const auto &pattern : patterns) {
        while (at < lines.size() && !Matches(pattern, lines[at]))
            ++at;
        if (at == lines.size())
            return ::testing::AssertionFailure() << "no \"" << pattern << "\" in order; the thread wrote:\n"
                                                 << Listing(lines);
        // The matched line is used up, so a pattern given twice needs two lines: A, B, A satisfies
        // {A, A} but not {B, B}.
        ++at;
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult NoneOf(const Lines &lines, const std::vector<std::string> &patterns)
{
    for (const auto &pattern : patterns)
        if (CountOf(lines, pattern) > 0)
            return ::testing::AssertionFailure() << "unexpected \"" << pattern << "\"; the thread wrote:\n"
                                                 << Listing(lines);
    return ::testing::AssertionSuccess();
}

std::string Hex(std::uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%x", value);
    return text;
}

}  // namespace lines
