#pragma once
// The commands of rvcap. Each returns the process exit code.
#include <string>
#include <vector>

namespace rvcap {

// Exit codes shared by every command.
enum ExitCode {
    kExitOk = 0,
    kExitFailure = 1,    // the library answered a failure
    kExitUsage = 2,      // the command line is wrong
};

int ListCommand(const std::vector<std::string> &args);

}  // namespace rvcap
