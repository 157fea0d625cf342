#pragma once
// Programs a test starts, with their standard output and error captured in files of their
// own, and an account of what became of them that a failure prints: whether and how the
// start failed, how long it ran, how it ended, and what it wrote. Under load a launch can
// fail in ways that only that account explains.
#include <windows.h>

#include <ostream>
#include <string>

#include "common/unique_handle.h"

namespace rvtest {

// Exit code of a program that did not start, or did not end in the time given.
constexpr int kNoExitCode = -1000;

struct ProgramExit {
    int code = kNoExitCode;
    bool ended = false;     // it ran and its exit code was read
    std::string out;        // what it wrote to its standard output, as written
    std::string err;        // and to its standard error
    std::string account;    // the command, then how the start, the wait and the end went
};

// A test compares the exit code; when the comparison fails, the whole account is printed.
inline bool operator==(const ProgramExit &exit, int code) { return exit.code == code; }
inline bool operator!=(const ProgramExit &exit, int code) { return exit.code != code; }
std::ostream &operator<<(std::ostream &out, const ProgramExit &exit);

class StartedProgram {
public:
    // Starts COMMAND (a whole command line) in DIRECTORY (null: this process's).
    explicit StartedProgram(std::wstring command, const wchar_t *directory = nullptr);
    ~StartedProgram();   // kills it if still running
    StartedProgram(const StartedProgram &) = delete;
    StartedProgram &operator=(const StartedProgram &) = delete;

    bool Started() const { return static_cast<bool>(process_); }
    // Waits up to timeout_ms; code kNoExitCode when it did not start or is still running.
    // The output is what it has written so far.
    ProgramExit Wait(DWORD timeout_ms);
    void Kill();

private:
    std::wstring command_;
    std::wstring out_path_, err_path_;
    std::string start_failure_;
    rv::CUniqueHandle process_;
    DWORD started_at_ = 0;
};

// Starts COMMAND, waits up to timeout_ms and kills it if it has not ended by then.
ProgramExit RunProgram(const std::wstring &command, DWORD timeout_ms, const wchar_t *directory = nullptr);

}  // namespace rvtest
