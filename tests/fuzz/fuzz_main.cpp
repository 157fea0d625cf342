// The seeded fuzzer: draws cases from seeds, runs each in a child process under a
// watchdog, and for a failing case prints its seed and a reproduction shrunk automatically
// (fewer readers, keys and steps while it still fails the same way).
//
//   fuzz --seeds 1-40 [--jobs J]           a fixed list of seeds (ranges and commas)
//   fuzz --minutes M [--first-seed S]      as many cases as fit in M minutes
//   fuzz --cases N [--first-seed S]        N cases
//   ... --trace-every N                    every Nth case traced, alone, its trace file read to the end
//   fuzz --print SEED                      the case a seed draws, as a replayable file
//   fuzz --replay FILE                     one case from a file
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <condition_variable>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fuzz_case.h"
#include "support/child_process.h"
#include "support/finished_mark.h"
#include "traced_case.h"

namespace {

using fuzz::Case;

// A case that has not ended by then is killed; the child's own watchdog ends a hung call
// long before.
constexpr DWORD kCaseBoundMs = 300000;
constexpr DWORD kExitBoundMs = 30000;
// The child writes this text as a FAIL line before it ends its own process. WaitForCase takes it
// as the start of the shorter bound, and RunChildCase leaves it out of the failures, so it must
// match the child's wording exactly.
constexpr char kExitMessage[] = "exit: the host ends its process";
constexpr int kShrinkAttempts = 120;
// Both shrinking limits are checked before a run starts, so the last run may go past this budget
// by as long as one case may take.
constexpr ULONGLONG kShrinkBudgetMs = 6 * 60 * 1000;

struct Outcome {
    bool failed = false;
    std::vector<std::string> messages;
    std::map<std::string, unsigned long long> counts;   // calls, opened, frames, xu
};

std::string TempFolder()
{
    char path[MAX_PATH] = {};
    GetTempPathA(sizeof path, path);
    // GetTempPathA's result already ends in a backslash, so the folder name is appended directly.
    // Creating a folder that exists fails harmlessly, and the result is therefore not looked at.
    std::string folder = std::string(path) + "rvfuzz";
    CreateDirectoryA(folder.c_str(), nullptr);
    return folder + "\\";
}

// The workers share one process id, so this number is what keeps their case and result files
// apart.
std::atomic<unsigned> g_file_number{0};

bool WriteFile(const std::string &path, const std::string &text)
{
    // Binary mode keeps the line ends as Text wrote them.
    std::ofstream out(path, std::ios::binary);
    out << text;
    return static_cast<bool>(out);
}

// Traced cases run alone: the registry's switch is the prefix's, so every process started
// meanwhile would trace into the same folder. A traced case waits for the running ones to
// end and holds back new ones until it has ended.
class TraceGate {
public:
    class Untraced {
    public:
        explicit Untraced(TraceGate &gate) : gate_(gate)
        {
            std::unique_lock lock(gate_.mutex_);
            // An untraced case waits only for tracing, not for its own kind, so any number of them
            // run side by side.
            gate_.changed_.wait(lock, [&] { return !gate_.tracing_; });
            ++gate_.running_;
        }
        ~Untraced()
        {
            std::lock_guard lock(gate_.mutex_);
            --gate_.running_;
            // Everyone is woken because the waiters wait for different things: a traced case for
            // the count to reach zero, others for tracing to end. Waking a single one could pick a
            // thread that cannot go on.
            gate_.changed_.notify_all();
        }

    private:
        TraceGate &gate_;
    };
    class Traced {
    public:
        explicit Traced(TraceGate &gate) : gate_(gate)
        {
            std::unique_lock lock(gate_.mutex_);
            // The first wait admits one traced case at a time. The flag is then set before the
            // second wait, so no new untraced case can start while the running ones drain; were it
            // set afterwards, a steady flow of new cases could hold the traced one back
            // indefinitely. Waiting releases the mutex, which lets the running cases count
            // themselves out.
            gate_.changed_.wait(lock, [&] { return !gate_.tracing_; });
            gate_.tracing_ = true;
            gate_.changed_.wait(lock, [&] { return gate_.running_ == 0; });
        }
        ~Traced()
        {
            std::lock_guard lock(gate_.mutex_);
            gate_.tracing_ = false;
            gate_.changed_.notify_all();
        }

    private:
        TraceGate &gate_;
    };

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int running_ = 0;
    bool tracing_ = false;
};

TraceGate g_trace_gate;

Outcome RunChildCase(const Case &c);

// Runs one case to its end and is the only way to RunChildCase, so that every child passes the
// gate. It must not be called by a thread that already holds the gate: a traced run would wait for
// that thread's own case to end.
Outcome RunCase(const Case &c, bool traced)
{
    if (!traced) {
        TraceGate::Untraced gate(g_trace_gate);
        return RunChildCase(c);
    }
    TraceGate::Traced gate(g_trace_gate);
    // Declared after the gate and so destroyed before it: the tracing object is gone by the time
    // other cases may start.
    fuzz::TracedCase tracing;
    Outcome outcome = RunChildCase(c);
    // The trace files are checked once the child has ended. A problem in them fails a case whose
    // calls all went well.
    for (const std::string &problem : tracing.CheckFiles())
        outcome.messages.push_back(problem);
    outcome.failed = outcome.failed || !outcome.messages.empty();
    return outcome;
}

bool FileHolds(const std::string &path, const char *text)
{
    // A file that does not exist yet reads as empty, so polling may begin before the child has
    // written anything.
    std::ifstream in(path);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str().find(text) != std::string::npos;
}

// How the child ended; code kNoExitCode when it did not end in time: within the case's
// bound, and within kExitBoundMs once it has said that it ends its process.
rvtest::ProgramExit WaitForCase(rvtest::ChildProcess &child, const std::string &result_file)
{
    const ULONGLONG started = GetTickCount64();
    ULONGLONG exiting_since = 0;
    for (;;) {
        // The child is looked at every half second, which is also how far a bound can be overrun
        // before it is noticed.
        rvtest::ProgramExit exit = child.Wait(500);
        if (exit.ended)
            return exit;
        const ULONGLONG now = GetTickCount64();
        // Zero means that the message has not been seen; once it has, the file is no longer read.
        // If it is seen 10 s after the start, the child is killed at the first look later than 40
        // s, well before the bound of the whole case.
        if (!exiting_since && FileHolds(result_file, kExitMessage))
            exiting_since = now;
        if (now - started > kCaseBoundMs || (exiting_since && now - exiting_since > kExitBoundMs)) {
            child.Kill();
            // `ended` is still false here, which is how the caller tells a killed child from one
            // that ended by itself.
            return exit;
        }
    }
}

Outcome RunChildCase(const Case &c)
{
    const std::string base = TempFolder() + std::to_string(GetCurrentProcessId()) + "-" +
                             std::to_string(g_file_number.fetch_add(1));
    const std::string case_file = base + ".case";
    const std::string result_file = base + ".result";
    Outcome outcome;
    if (!WriteFile(case_file, c.Text())) {
        outcome.failed = true;
        outcome.messages.push_back("harness: cannot write " + case_file);
        return outcome;
    }
    // File numbers begin at 0 in each process and Windows reuses process ids, so an earlier run
    // may have left a result under this name. Its lines would be counted as this child's.
    DeleteFileA(result_file.c_str());
    rvtest::ProgramExit exit;
    bool started = false;
    {
        rvtest::ChildProcess child("fuzz_case", {case_file, result_file});
        started = child.Started();
        if (started)
            exit = WaitForCase(child, result_file);
    }
    // -1001 stands for a child that never started and -1000 for one killed at a bound. Both are
    // nonzero, so they fail the case below like any bad exit code.
    const int code = !started ? -1001 : exit.ended ? exit.code : -1000;
    std::ifstream in(result_file);
    std::string line;
    // There are two kinds of line. `FAIL text` is a failure message; any other line with a blank
    // is a name and a number, so `calls 120` adds 120 to `calls`. Lines without a blank are passed
    // over.
    while (std::getline(in, line)) {
        const std::size_t blank = line.find(' ');
        if (line.rfind("FAIL ", 0) == 0) {
            if (line.substr(5) != kExitMessage)
                outcome.messages.push_back(line.substr(5));
        }
        else if (blank != std::string::npos)
            outcome.counts[line.substr(0, blank)] += std::strtoull(line.c_str() + blank + 1, nullptr, 10);
    }
    in.close();
    // The general message is only for a child that left none of its own. The word before its colon
    // becomes the signature, so crashes with different exit codes all count as `crash` while
    // shrinking.
    if (code != 0 && outcome.messages.empty())
        outcome.messages.push_back(code == -1000 ? "hang: the case, or its process after its exit step, did not end in time"
                                   : code == -1001 ? "harness: the child did not start"
                                                   : "crash: the child ended with code " + std::to_string(code));
    // What the child wrote (the watchdog's stuck calls and stacks, a crash) goes with a
    // failure that has no message of its own.
    if (code != 0 && outcome.messages.size() <= 1 && !exit.err.empty())
        outcome.messages.push_back("child's standard error: " + exit.err.substr(0, 4000));
    // A child may end with code 0 and still have reported failures, so both are looked at.
    outcome.failed = code != 0 || !outcome.messages.empty();
    DeleteFileA(case_file.c_str());
    DeleteFileA(result_file.c_str());
    return outcome;
}

// What kind of failure a case shows: the text before the first ':' of its first message.
std::string Signature(const Outcome &outcome)
{
    if (outcome.messages.empty())
        return "";
    const std::string &first = outcome.messages.front();
    // Without a colon the whole message is the signature, because `find` then gives npos and
    // `substr` takes everything.
    return first.substr(0, first.find(':'));
}

// Smaller versions of a case, largest cuts first.
std::vector<Case> Candidates(const Case &c)
{
    std::vector<Case> out;
    // The last reader is never removed. Taking one out can make a step's `iN` name another camera
    // or none; that is left to the rerun, which keeps the cut only if the failure stays the same.
    for (std::size_t r = 0; c.readers.size() > 1 && r < c.readers.size(); ++r) {
        Case smaller = c;
        smaller.readers.erase(smaller.readers.begin() + static_cast<std::ptrdiff_t>(r));
        out.push_back(smaller);
    }
    // Runs of steps are cut in halves, then quarters, down to single steps. Ten steps give chunks
    // of 5, 2 and 1, and so 2 + 5 + 10 = 17 candidates. The last chunk may be short: five steps in
    // twos are cut at 0, 2 and 4, the last cut taking one step.
    for (std::size_t chunk = std::max<std::size_t>(c.steps.size() / 2, 1); chunk >= 1; chunk /= 2) {
        for (std::size_t start = 0; start < c.steps.size(); start += chunk) {
            Case smaller = c;
            const auto from = smaller.steps.begin() + static_cast<std::ptrdiff_t>(start);
            smaller.steps.erase(from, from + static_cast<std::ptrdiff_t>(std::min(chunk, c.steps.size() - start)));
            out.push_back(smaller);
        }
        if (chunk == 1)
            break;
    }
    for (std::size_t k = 0; k < c.machine.size(); ++k) {
        Case smaller = c;
        smaller.machine.erase(smaller.machine.begin() + static_cast<std::ptrdiff_t>(k));
        out.push_back(smaller);
    }
    for (std::size_t r = 0; r < c.readers.size(); ++r) {
        for (std::size_t k = 0; k < c.readers[r].size(); ++k) {
            // The serial number keeps the reader's lock this process's own.
            if (c.readers[r][k].key == "serial")
                continue;
            Case smaller = c;
            smaller.readers[r].erase(smaller.readers[r].begin() + static_cast<std::ptrdiff_t>(k));
            out.push_back(smaller);
        }
    }
    // Threads folded into one: a fault that needs no concurrency is easier to read.
    if (c.Threads() > 1) {
        Case smaller = c;
        for (fuzz::Step &s : smaller.steps)
            s.thread = 0;
        out.push_back(smaller);
    }
    return out;
}

// Greedy search: the first candidate that fails with the same signature becomes the new best, and
// the candidates are drawn up again from it. It ends when a full pass brings nothing smaller or a
// limit is reached. `attempts` is the caller's counter and includes the runs that were rejected.
Case Shrink(const Case &failing, bool traced, const std::string &signature, int &attempts)
{
    Case best = failing;
    const ULONGLONG started = GetTickCount64();
    bool progress = true;
    while (progress && attempts < kShrinkAttempts && GetTickCount64() - started < kShrinkBudgetMs) {
        progress = false;
        for (const Case &candidate : Candidates(best)) {
            if (attempts >= kShrinkAttempts || GetTickCount64() - started >= kShrinkBudgetMs)
                break;
            ++attempts;
            const Outcome outcome = RunCase(candidate, traced);
            // The signature has to match as well, or shrinking could slide from a wrong answer to
            // an unrelated crash and report a case for a different failure.
            if (outcome.failed && Signature(outcome) == signature) {
                // The candidates are copies, so overwriting `best` does not disturb the list being
                // walked; the loop is left at once because the rest were cut from the old best.
                best = candidate;
                progress = true;
                break;
            }
        }
    }
    return best;
}

struct Totals {
    std::mutex mutex;
    int cases = 0;
    std::map<std::string, unsigned long long> counts;
    std::set<std::string> behaviours;
    std::vector<std::uint64_t> failing;
};

// Shrinking happens before the print lock is taken, so other workers can report during its many
// runs. The lock then keeps each report in one piece. The messages shown are those of the original
// run, not of the shrunk case.
void Report(const Case &c, bool traced, const Outcome &outcome, bool shrink, std::mutex &print)
{
    Case shown = c;
    int attempts = 0;
    if (shrink)
        shown = Shrink(c, traced, Signature(outcome), attempts);
    // The shrunk case keeps the seed it came from, though drawing that seed again gives the full
    // case. The saved text still holds `$P`, so a replay puts in its own process token.
    const std::string kept = TempFolder() + "failure-" + std::to_string(c.seed) + ".case";
    WriteFile(kept, shown.Text());
    std::lock_guard lock(print);
    std::printf("fuzz: FAILURE seed %llu%s\n", static_cast<unsigned long long>(c.seed), traced ? " (traced)" : "");
    for (std::size_t i = 0; i < outcome.messages.size() && i < 12; ++i)
        std::printf("  %s\n", outcome.messages[i].c_str());
    std::printf("fuzz: reproduction (%zu readers, %zu steps; %d shrinking runs); saved as %s\n", shown.readers.size(),
                shown.steps.size(), attempts, kept.c_str());
    std::printf("%s", shown.Text().c_str());
    std::printf("fuzz: end of reproduction of seed %llu (replay: fuzz --replay FILE)\n\n",
                static_cast<unsigned long long>(c.seed));
    std::fflush(stdout);
}

std::vector<std::uint64_t> ParseSeeds(const std::string &text)
{
    std::vector<std::uint64_t> seeds;
    std::stringstream parts(text);
    std::string part;
    // Ranges include both ends: `1-3,7` gives 1, 2, 3 and 7. A range that runs backwards adds
    // nothing.
    while (std::getline(parts, part, ',')) {
        const std::size_t dash = part.find('-');
        if (dash == std::string::npos) {
            seeds.push_back(std::stoull(part));
        } else {
            const std::uint64_t first = std::stoull(part.substr(0, dash));
            const std::uint64_t last = std::stoull(part.substr(dash + 1));
            for (std::uint64_t s = first; s <= last; ++s)
                seeds.push_back(s);
        }
    }
    return seeds;
}

int Usage()
{
    std::fprintf(stderr,
                 "usage: fuzz --seeds LIST | --minutes M | --cases N [--first-seed S] [--jobs J] [--trace-every N]\n"
                 "            [--no-shrink]\n"
                 "       fuzz --print SEED | --replay FILE\n");
    return 2;
}

int Replay(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    Case c;
    std::string error;
    // Exit code 2 means that the case could not be read, as distinct from 1 for a case that ran
    // and failed.
    if (!Case::Parse(text.str(), c, error)) {
        std::fprintf(stderr, "fuzz: %s: %s\n", path.c_str(), error.c_str());
        return 2;
    }
    const Outcome outcome = RunCase(c, false);
    for (const std::string &m : outcome.messages)
        std::printf("  %s\n", m.c_str());
    std::string counts;
    for (const auto &[name, count] : outcome.counts)
        counts += ", " + name + " " + std::to_string(count);
    std::printf("fuzz: replay of %s: %s%s\n", path.c_str(), outcome.failed ? "FAILED" : "passed", counts.c_str());
    return outcome.failed ? 1 : 0;
}

}  // namespace

int main(int argc, char **argv)
{
    int child_code = 0;
    // This comes before the options are read: a process started as a child has to run its case
    // here, since the loop below answers arguments it does not know with the usage text.
    if (rvtest::RunChildIfRequested(argc, argv, child_code))
        return child_code;

    std::vector<std::uint64_t> seeds;
    double minutes = 0;
    // Taken from the clock, so that runs without `--first-seed` draw different cases.
    std::uint64_t first_seed = GetTickCount64() * 7919;
    // -1 means that `--cases` was not given.
    long long cases = -1;
    int jobs = 4;
    int trace_every = 0;
    bool shrink = true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (arg == "--seeds" && has_value)
            seeds = ParseSeeds(argv[++i]);
        else if (arg == "--minutes" && has_value)
            minutes = std::atof(argv[++i]);
        else if (arg == "--cases" && has_value)
            cases = std::atoll(argv[++i]);
        else if (arg == "--first-seed" && has_value)
            first_seed = std::stoull(argv[++i]);
        else if (arg == "--jobs" && has_value)
            jobs = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--trace-every" && has_value)
            trace_every = std::max(0, std::atoi(argv[++i]));
        else if (arg == "--no-shrink")
            shrink = false;
        else if (arg == "--print" && has_value) {
            // `--print` and `--replay` act as soon as they are read; options after them are not
            // looked at.
            std::printf("%s", fuzz::DrawCase(std::stoull(argv[++i])).Text().c_str());
            return 0;
        } else if (arg == "--replay" && has_value)
            return Replay(argv[++i]);
        else
            return Usage();
    }
    if (seeds.empty() && minutes <= 0 && cases < 0)
        return Usage();
    // A seed list wins over `--cases`, which wins over `--minutes`: both of the first two fill
    // `seeds`, and only an empty list makes the run timed.
    if (seeds.empty() && cases >= 0) {
        for (long long i = 0; i < cases; ++i)
            seeds.push_back(first_seed + static_cast<std::uint64_t>(i));
    }
    const bool timed = seeds.empty();
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(minutes * 60000);
    if (timed)
        std::printf("fuzz: seeds from %llu for %.1f minutes\n", static_cast<unsigned long long>(first_seed), minutes);

    Totals totals;
    std::mutex print;
    std::atomic<std::size_t> next{0};
    const ULONGLONG started = GetTickCount64();
    std::vector<std::thread> workers;
    for (int j = 0; j < jobs; ++j) {
        workers.emplace_back([&] {
            for (;;) {
                // Each number is handed out once, so no two workers take the same place in the
                // list. In a timed run it is added to the first seed, which makes the seeds
                // consecutive.
                const std::size_t n = next.fetch_add(1);
                // The deadline is checked only before a case starts; a case under way, and the
                // shrinking of its failure, go on past it.
                if (timed ? GetTickCount64() >= deadline : n >= seeds.size())
                    return;
                const std::uint64_t seed = timed ? first_seed + n : seeds[n];
                const Case c = fuzz::DrawCase(seed);
                // Counted by place, not by seed: with `--trace-every 10` the cases at 0, 10 and 20
                // are traced, so the first one always is.
                const bool traced = trace_every > 0 && n % static_cast<std::size_t>(trace_every) == 0;
                const Outcome outcome = RunCase(c, traced);
                {
                    // The lock covers only the adding up. Report runs after it is released, or one
                    // worker's shrinking would stop all the others.
                    std::lock_guard lock(totals.mutex);
                    ++totals.cases;
                    for (const auto &[name, count] : outcome.counts)
                        totals.counts[name] += count;
                    const auto drawn = fuzz::Behaviours(c);
                    totals.behaviours.insert(drawn.begin(), drawn.end());
                    if (outcome.failed)
                        totals.failing.push_back(seed);
                }
                if (outcome.failed)
                    Report(c, traced, outcome, shrink, print);
            }
        });
    }
    // The workers use the locals above by reference, so they must end before main goes on; after
    // this the totals can be read without the lock.
    for (auto &w : workers)
        w.join();

    // Workers finish in no fixed order; sorting makes the list of failing seeds comparable between
    // runs.
    std::sort(totals.failing.begin(), totals.failing.end());
    std::string failing;
    for (std::uint64_t seed : totals.failing)
        failing += " " + std::to_string(seed);
    std::printf("fuzz: %d cases, %llu calls (%llu opens, %llu frames, %llu extension-unit transfers succeeded), "
                "%zu distinct behaviours drawn, %zu failing%s%s, %.0f s\n",
                totals.cases, totals.counts["calls"], totals.counts["opened"], totals.counts["frames"],
                totals.counts["xu"], totals.behaviours.size(), totals.failing.size(), failing.empty() ? "" : ": seeds",
                failing.c_str(), static_cast<double>(GetTickCount64() - started) / 1000.0);
    const int exit_code = totals.failing.empty() ? 0 : 1;
    rvtest::MarkFinished(exit_code);
    return exit_code;
}
