#pragma once
// One fuzz case: a simulated machine (readers and their keys) and a host program (calls of
// the exports, spread over threads). A case is drawn from a seed, written as text so that
// it can be handed to a child process, replayed from a file and printed when shrunk.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace fuzz {

struct KeyValue {
    std::string key;
    std::string value;
};

// One step of the host program. `handle` names the camera the call is given:
//   iN  the camera at registry index N when the step runs
//   sN  a handle seen earlier in the case (stale once its camera left the registry)
//   n   null
//   wN  a made-up address (wild)
// a and b are the step's other arguments; what they mean depends on the operation.
struct Step {
    int thread = 0;
    std::string op;
    std::string handle = "n";
    long long a = 0;
    long long b = 0;
};

struct Case {
    std::uint64_t seed = 0;
    std::vector<KeyValue> machine;                // the [machine] section
    std::vector<std::vector<KeyValue>> readers;   // one [reader] section each
    std::vector<Step> steps;

    // The description for rvsim_configure. Serial numbers carry `$P`, replaced by a text of
    // the running process, so that readers of concurrent processes never share a lock.
    std::string Description(const std::string &process_token) const;
    // The whole case, as read back by Parse.
    std::string Text() const;
    static bool Parse(const std::string &text, Case &out, std::string &error);
    int Threads() const;
};

// The token that stands for the running process in a description.
std::string ProcessToken();

Case DrawCase(std::uint64_t seed);
// The distinct behaviours a case draws: every key of a reader with its kind of value, and
// every operation with its kind of handle.
std::set<std::string> Behaviours(const Case &c);

}  // namespace fuzz
