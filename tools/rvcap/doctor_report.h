#pragma once
// What doctor found: sections (the machine, then each reader) of checks, each with a
// verdict, what was found, and for anything off one plain sentence of what to do. Each
// check is printed the moment it is added, so a support engineer watching a slow reader
// sees how far doctor got; the JSON document for support tools is written at the end.
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace rvcap {

enum class Verdict { kOk, kWarning, kFailure };

struct Check {
    std::string name;      // the check's name in JSON: "windows", "frame_rate", ...
    Verdict verdict = Verdict::kOk;
    std::string found;     // what was found, in words and numbers
    std::string advice;    // one sentence when the verdict is not ok
    std::vector<std::pair<std::string, double>> values;   // the measured numbers, for tools
};

class DoctorReport {
public:
    explicit DoctorReport(std::FILE *out) : out_(out) {}

    // Starts the machine section, or the section of one reader.
    void BeginMachine();
    void BeginReader(int index, const std::string &title);
    void Add(Check check);

    unsigned Count(Verdict verdict) const;
    size_t Readers() const { return readers_.size(); }
    // The summary line: readers, and how many checks were ok, warnings, failures.
    void PrintSummary() const;
    // 0, or the warnings' or failures' exit code.
    int ExitCode() const;
    // The report as the versioned JSON document README describes; EXIT_CODE is the one
    // the command ends with.
    std::string Json(int exit_code) const;

private:
    struct Section {
        int index = -1;          // -1: the machine
        std::string title;
        std::vector<Check> checks;
    };
    Section machine_;
    std::vector<Section> readers_;
    Section *current_ = nullptr;
    std::FILE *out_;
};

const char *VerdictName(Verdict verdict);

}  // namespace rvcap
