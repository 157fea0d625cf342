#pragma once
// Child processes for what crosses processes: a test executable started again with
// "--child NAME ARGS..." runs the child routine registered under NAME instead of its tests.
#include <windows.h>

#include <string>
#include <vector>

#include "support/program_run.h"

namespace rvtest {

using ChildRoutine = int (*)(const std::vector<std::string> &args);

// Registers a routine at static-initialisation time.
struct ChildRegistration {
    ChildRegistration(const char *name, ChildRoutine routine);
};

// Runs this executable as child NAME with ARGS and waits up to timeout_ms; its exit code
// (kNoExitCode if it could not be started or did not end in time: it is killed then), with
// the account a failed comparison prints.
ProgramExit RunChild(const std::string &name, const std::vector<std::string> &args = {}, DWORD timeout_ms = 60000);

// A started child that the test controls; killed on destruction if still running.
class ChildProcess {
public:
    ChildProcess(const std::string &name, const std::vector<std::string> &args = {});

    bool Started() const { return program_.Started(); }
    // Exit code, or kNoExitCode when it did not end within timeout_ms.
    ProgramExit Wait(DWORD timeout_ms) { return program_.Wait(timeout_ms); }
    void Kill() { program_.Kill(); }

private:
    StartedProgram program_;
};

// Used by main(): runs the child routine if the command line asks for one.
bool RunChildIfRequested(int argc, char **argv, int &exit_code);

}  // namespace rvtest

#define RVTEST_CHILD(name)                                                        \
    static int name##_child(const std::vector<std::string> &args);                \
    static ::rvtest::ChildRegistration name##_registration(#name, name##_child); \
    static int name##_child([[maybe_unused]] const std::vector<std::string> &args)
