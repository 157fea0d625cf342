#pragma once
// Tracing on into a temporary file while the exports drive the simulated machine; the
// file read back as lines per thread, scopes paired with their closings.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "rvuvc.h"
#include "trace/trace_file_fixture.h"

namespace lines {

// One line per record, time stamps left out: ">name" and "<name" for a scope's opening
// and closing, "U:text" for a message, "E:code text" for an error, "G:text" for the
// worker's start.
using Lines = std::vector<std::string>;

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
    std::uint32_t WorkerThread() const { return ThreadOf("G:CRvWorkingThread::Run"); }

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
