#pragma once
// Tracing on into a temporary file while the exports drive the simulated machine; the
// file read back as lines per thread, scopes paired with their closings.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "rvuvc.h"
#include "trace/trace_file_fixture.h"
#include "trace/trace_texts.h"

namespace lines {

// The library's own table of what its trace carries, so that a test pins the same bytes.
namespace text = rv::trace_text;

// One line per record, time stamps left out: ">name" and "<name" for a scope's opening
// and closing, "U:text" for a message, "E:code text" for an error, "G:text" for the
// worker's start.
using Lines = std::vector<std::string>;

// The lines as Lines writes them, from the table's texts. A format's conversions are
// filled in order by the given strings and by '*' past them, so that a line with
// arguments can be pinned as exactly as a test needs.
std::string Filled(const char *format, const std::vector<std::string> &arguments = {});
inline std::string Opens(const char *scope) { return std::string(">") + scope; }
inline std::string Closes(const char *scope) { return std::string("<") + scope; }
inline std::string Told(const char *format, const std::vector<std::string> &arguments = {})
{
    return "U:" + Filled(format, arguments);
}
// code: the signed decimal the line prints, or "*" for any.
inline std::string Erred(const std::string &code, const char *text) { return "E:" + code + " " + text; }
inline std::string Erred(int code, const char *text) { return Erred(std::to_string(code), text); }
inline std::string WorkerStarted() { return std::string("G:") + text::xu::kWorkerRun; }

// The HRESULTs as the error lines print them, in signed decimal.
inline constexpr int kAlreadyExists = static_cast<int>(0x800700B7);
inline constexpr int kTimedOut = static_cast<int>(0x80070102);

class TraceLinesTest : public rvtest::TraceFileTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Describes the machine: each entry is the body of one [reader] section, to which a
    // serial of this process's own is added, so that no other suite shares its "in use"
    // mutex. Then enumerates with tracing still off.
    void UseReaders(const std::vector<std::string> &bodies);
    camera *Camera(int index = 0) const { return camera_get_by_index(index); }

    // The lines of one thread, as the file holds them now.
    Lines LinesOf(std::uint32_t thread) const;
    Lines HostLines() const { return LinesOf(GetCurrentThreadId()); }
    // The thread that wrote the first record of exactly this line; 0 when none did.
    std::uint32_t ThreadOf(const std::string &line) const;
    std::uint32_t WorkerThread() const { return ThreadOf(WorkerStarted()); }

private:
    HRESULT com_ = E_FAIL;
};

// The serial a reader of this process gets at a position (1-based).
std::string SerialOf(int position);

// Whether a line matches a pattern in which '*' stands for any run of characters.
bool Matches(const std::string &pattern, const std::string &line);
// How many lines match the pattern.
int CountOf(const Lines &lines, const std::string &pattern);

// Every pattern matches a line, each after the one the previous pattern matched.
::testing::AssertionResult InOrder(const Lines &lines, const std::vector<std::string> &patterns);
// No line matches any of the patterns.
::testing::AssertionResult NoneOf(const Lines &lines, const std::vector<std::string> &patterns);

std::string Hex(std::uint32_t value);

}  // namespace lines
