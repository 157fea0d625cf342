#pragma once
// The measuring harness: a hot path and its floor are timed in alternating runs of the
// same length, so that both see the same machine state, and each is summarised by the
// median of its runs.
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace bench {

// Per-operation cost of one side over all runs, in nanoseconds.
struct Stats {
    double median = 0;
    double min = 0;
    double max = 0;
};

struct Pair {
    Stats path;
    Stats floor;
};

// How a row is judged.
enum class Judgement {
    RatioAtMost,     // path / floor must not exceed target
    MarginAtMost,    // path - floor (ns) must not exceed target, measured in the same run
    WorstAtMost,     // the path's worst (max) / floor must not exceed target
    Absolute,        // reported only
    Throughput,      // frames per second against a limit, reported only
};

struct Row {
    std::string name;
    std::string floor_name;
    Judgement judgement = Judgement::Absolute;
    double target = 0;
    Pair measured;
    // Throughput rows: frames per second reached and the copy-bandwidth limit.
    double fps = 0;
    double limit_fps = 0;
    // Non-empty: the row could not be measured, and why.
    std::string unavailable;
    // The reason belongs to the platform (a thread, a file or an event it would not give),
    // not to the library or the simulator: a checked run lets such a row pass unmeasured.
    bool platform_lacks = false;
    // Lines printed under the table, e.g. the allocation count of a path.
    std::vector<std::string> notes;
    // A check beside the timing (e.g. "allocates nothing") that failed.
    bool check_failed = false;

    bool Passed() const;
    // Marks the row not available for a reason of the platform's.
    void PlatformLacks(std::string why);
};

struct Settings {
    int runs = 15;
    // Multiplies every row's iteration count; below 1 for a quick look.
    double scale = 1.0;
    // Every row must measure: the run fails when one is not available for a reason of the
    // library's or the simulator's. Ratios and targets are reported, never judged.
    bool check = false;
};

// One timed side: performs its operation `iterations` times.
using Body = std::function<void(std::int64_t iterations)>;

double NowNs();

// Times `path` and `floor` in alternating runs of `iterations` operations each, after one
// untimed warm-up run of each.
Pair Compare(const Settings &settings, std::int64_t iterations, const Body &path, const Body &floor);
// Times one side alone.
Stats Measure(const Settings &settings, std::int64_t iterations, const Body &body);

std::int64_t Scaled(const Settings &settings, std::int64_t iterations);

void PrintTable(const std::vector<Row> &rows);

// printf into a std::string.
std::string Format(const char *format, ...) __attribute__((format(gnu_printf, 1, 2)));

// Keeps the compiler from dropping or merging work inside a timed loop.
inline void Barrier() { asm volatile("" ::: "memory"); }
template <class T>
inline void Keep(const T &value) { asm volatile("" : : "g"(value) : "memory"); }

}  // namespace bench
