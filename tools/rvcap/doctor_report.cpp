/*
 * Keeps the checks of a doctor run and shows them in two forms: lines printed as each check
 * arrives, and one JSON document made from the stored sections. BeginMachine or BeginReader points
 * current_ at a section, and Add prints a check and then stores it there. The summary, the exit
 * code and the JSON totals all come from Count, which goes over the stored checks anew each time,
 * so they agree.
 */
#include "doctor_report.h"

#include "failures.h"
#include "json_text.h"

namespace rvcap {
namespace {

// Version 1: the document README's "In the field" section describes. A tool reads
// "version" first; fields are only ever added within one version.
constexpr int kJsonVersion = 1;

// The closing bracket stands two columns left of the entries, so indent needs at least two
// characters: substr(2) throws on a shorter one. An empty list becomes [] on one line.
std::string ChecksJson(const std::vector<Check> &checks, const char *indent)
{
    std::string json = "[";
    for (size_t i = 0; i < checks.size(); ++i) {
        const Check &check = checks[i];
        json += i ? ",\n" : "\n";
        json += std::string(indent) + "{\"check\": " + JsonString(check.name) +
                ", \"verdict\": " + JsonString(VerdictName(check.verdict)) + ", \"found\": " + JsonString(check.found) +
                ", \"advice\": " + (check.advice.empty() ? std::string("null") : JsonString(check.advice)) +
                ", \"values\": {";
        for (size_t v = 0; v < check.values.size(); ++v)
            json += (v ? ", " : "") + JsonString(check.values[v].first) + ": " + JsonNumber(check.values[v].second);
        json += "}}";
    }
    return json + (checks.empty() ? "]" : "\n" + std::string(indent).substr(2) + "]");
}

}  // namespace

const char *VerdictName(Verdict verdict)
{
    switch (verdict) {
    case Verdict::kOk: return "ok";
    case Verdict::kWarning: return "warning";
    case Verdict::kFailure: return "failure";
    }
    // Reached only by a value outside the enumeration, which is then named as the worst case.
    return "failure";
}

void DoctorReport::BeginMachine()
{
    current_ = &machine_;
    std::fprintf(out_, "== machine\n");
    std::fflush(out_);
}

void DoctorReport::BeginReader(int index, const std::string &title)
{
    readers_.push_back(Section{index, title, {}});
    // Set after push_back, since adding a section may move the others and leave an older pointer
    // dangling.
    current_ = &readers_.back();
    std::fprintf(out_, "== reader %d: %s\n", index, title.c_str());
    std::fflush(out_);
}

void DoctorReport::Add(Check check)
{
    // The 21 columns just fit capture_graph_builder; a longer name would push its text out of
    // line.
    std::fprintf(out_, "  %-8s %-21s %s\n", VerdictName(check.verdict), check.name.c_str(), check.found.c_str());
    if (!check.advice.empty())
        std::fprintf(out_, "  %-8s %-21s -> %s\n", "", "", check.advice.c_str());
    // Flushed at each check, so the lines so far are visible if the next step hangs.
    std::fflush(out_);
    current_->checks.push_back(std::move(check));
}

unsigned DoctorReport::Count(Verdict verdict) const
{
    unsigned count = 0;
    for (const Check &check : machine_.checks)
        count += check.verdict == verdict;
    for (const Section &reader : readers_)
        for (const Check &check : reader.checks)
            count += check.verdict == verdict;
    return count;
}

void DoctorReport::PrintSummary() const
{
    const unsigned warnings = Count(Verdict::kWarning);
    const unsigned failures = Count(Verdict::kFailure);
    std::fprintf(out_, "== summary: %zu reader%s checked; %u ok, %u warning%s, %u failure%s\n", readers_.size(),
                 readers_.size() == 1 ? "" : "s", Count(Verdict::kOk), warnings, warnings == 1 ? "" : "s", failures,
                 failures == 1 ? "" : "s");
    std::fflush(out_);
}

int DoctorReport::ExitCode() const
{
    // Failures are asked for first, so one failure among several warnings still gives the failure
    // code.
    if (Count(Verdict::kFailure))
        return static_cast<int>(Exit::kDoctorFailures);
    if (Count(Verdict::kWarning))
        return static_cast<int>(Exit::kDoctorWarnings);
    return 0;
}

// The exit code is written as the caller gives it, not worked out here.
std::string DoctorReport::Json(int exit_code) const
{
    std::string json = "{\n  \"format\": \"rvcap doctor\",\n  \"version\": " + std::to_string(kJsonVersion) + ",\n";
    json += "  \"machine\": " + ChecksJson(machine_.checks, "    ") + ",\n  \"readers\": [";
    for (size_t i = 0; i < readers_.size(); ++i) {
        json += i ? ",\n" : "\n";
        json += "    {\"index\": " + std::to_string(readers_[i].index) + ", \"reader\": " + JsonString(readers_[i].title) +
                ",\n     \"checks\": " + ChecksJson(readers_[i].checks, "       ") + "}";
    }
    json += readers_.empty() ? "],\n" : "\n  ],\n";
    json += "  \"summary\": {\"readers\": " + std::to_string(readers_.size()) +
            ", \"ok\": " + std::to_string(Count(Verdict::kOk)) + ", \"warnings\": " + std::to_string(Count(Verdict::kWarning)) +
            ", \"failures\": " + std::to_string(Count(Verdict::kFailure)) + ", \"exit_code\": " + std::to_string(exit_code) +
            "}\n}\n";
    return json;
}

}  // namespace rvcap
