// Timing, medians and the printed table.
#include "harness.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <utility>

namespace bench {

namespace {

// The counter's frequency is fixed while the system runs, so it is asked for once. At 10 MHz the
// factor is 100 ns per tick.
double TicksToNs()
{
    static const double factor = [] {
        LARGE_INTEGER frequency;
        QueryPerformanceFrequency(&frequency);
        return 1e9 / static_cast<double>(frequency.QuadPart);
    }();
    return factor;
}

// Works on its own copy, so sorting leaves the caller's order alone. No values give all zeros, and
// Row::Passed does not accept a zero floor median for a ratio.
Stats Summarise(std::vector<double> values)
{
    Stats stats;
    if (values.empty())
        return stats;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    // Fifteen runs take the value at index 7; four runs take the mean of those at indexes 1 and 2.
    stats.median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    stats.min = values.front();
    stats.max = values.back();
    return stats;
}

// Reads the clock once on each side of the whole batch, so its own cost is spread over the
// iterations. The count must be at least 1, which Scaled ensures for counts that come from it.
double TimeRun(const Body &body, std::int64_t iterations)
{
    const double start = NowNs();
    body(iterations);
    return (NowNs() - start) / static_cast<double>(iterations);
}

}  // namespace

// The zero point is arbitrary, so a single value means nothing; use the difference of two.
double NowNs()
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) * TicksToNs();
}

// The product is cut to a whole number and then raised to at least 1: at scale 0.2, 1000 becomes
// 200, while 3 becomes 0 and so 1. TimeRun divides by this count.
std::int64_t Scaled(const Settings &settings, std::int64_t iterations)
{
    return std::max<std::int64_t>(1, static_cast<std::int64_t>(static_cast<double>(iterations) * settings.scale));
}

Pair Compare(const Settings &settings, std::int64_t iterations, const Body &path, const Body &floor)
{
    // A quarter of a run, at least one operation, brings caches and lazily made state up before
    // anything is timed.
    const std::int64_t warm_up = std::max<std::int64_t>(1, iterations / 4);
    floor(warm_up);
    path(warm_up);
    std::vector<double> path_runs;
    std::vector<double> floor_runs;
    for (int run = 0; run < settings.runs; ++run) {
        // Floor and path take turns within a round, so a slow change in the machine's speed falls
        // on both sides and largely cancels in the ratio.
        floor_runs.push_back(TimeRun(floor, iterations));
        path_runs.push_back(TimeRun(path, iterations));
    }
    return {Summarise(path_runs), Summarise(floor_runs)};
}

Stats Measure(const Settings &settings, std::int64_t iterations, const Body &body)
{
    body(std::max<std::int64_t>(1, iterations / 4));
    std::vector<double> runs;
    for (int run = 0; run < settings.runs; ++run)
        runs.push_back(TimeRun(body, iterations));
    return Summarise(runs);
}

// A row that was not measured or whose side check failed cannot pass, whatever its numbers say.
bool Row::Passed() const
{
    if (!unavailable.empty() || check_failed)
        return false;
    switch (judgement) {
    case Judgement::RatioAtMost:
        // A floor of zero means there is nothing to compare with; testing it first also avoids the
        // division. A path of 12 over a floor of 10 gives 1.2.
        return measured.floor.median > 0 && measured.path.median / measured.floor.median <= target;
    case Judgement::MarginAtMost:
        // The margin is signed, so a path faster than its floor gives a negative number and passes
        // any target of zero or more.
        return measured.path.median - measured.floor.median <= target;
    case Judgement::WorstAtMost:
        // Sets the path's slowest run against the floor's median, not against the floor's own
        // slowest run.
        return measured.floor.median > 0 && measured.path.max / measured.floor.median <= target;
    case Judgement::Absolute:
    case Judgement::Throughput:
        // These two are reported and not judged, so they pass once measured.
        return true;
    }
    return false;
}

void Row::PlatformLacks(std::string why)
{
    unavailable = std::move(why);
    platform_lacks = true;
}

std::string Format(const char *format, ...)
{
    // Longer text is cut to 511 characters and still terminated. The string is built from this
    // buffer on return, so nothing points into the stack afterwards.
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

namespace {

std::string Nanoseconds(double ns)
{
    if (ns >= 100000)
        return Format("%.0f", ns);
    if (ns >= 100)
        return Format("%.1f", ns);
    return Format("%.2f", ns);
}

// One table row already turned into text, so that PrintTable can find the column widths before it
// prints anything.
struct Cells {
    std::string name, path, floor, ratio, target, result;
};

Cells CellsOf(const Row &row)
{
    Cells cells{row.name, "", "", "", "", ""};
    // A row without a path still shows its limit or its floor when that much is known, and returns
    // before any ratio is worked out.
    if (!row.unavailable.empty()) {
        cells.path = "not available";
        if (row.judgement == Judgement::Throughput && row.limit_fps > 0)
            cells.floor = Format("%.0f fps", row.limit_fps);
        else if (row.measured.floor.median > 0)
            cells.floor = Nanoseconds(row.measured.floor.median);
        cells.result = "n/a";
        return cells;
    }
    const double path = row.measured.path.median;
    const double floor = row.measured.floor.median;
    switch (row.judgement) {
    case Judgement::RatioAtMost:
        cells.path = Nanoseconds(path);
        cells.floor = Nanoseconds(floor);
        cells.ratio = Format("%.2f", path / floor);
        cells.target = Format("<= %.2g", row.target);
        break;
    case Judgement::MarginAtMost:
        cells.path = Nanoseconds(path);
        cells.floor = Nanoseconds(floor);
        // The plus flag shows the sign either way: 12.5 against 10 prints +2.50 ns, and 9 against
        // 10 prints -1.00 ns.
        cells.ratio = Format("%+.2f ns", path - floor);
        cells.target = Format("<= +%.1f ns", row.target);
        break;
    case Judgement::WorstAtMost:
        cells.path = Nanoseconds(row.measured.path.max) + " worst";
        cells.floor = Nanoseconds(floor);
        cells.ratio = Format("%.2f", row.measured.path.max / floor);
        cells.target = Format("<= %.2g", row.target);
        break;
    case Judgement::Absolute:
        cells.path = Nanoseconds(path);
        cells.floor = "-";
        cells.ratio = "-";
        cells.target = "report";
        break;
    case Judgement::Throughput:
        cells.path = Format("%.0f fps", row.fps);
        cells.floor = Format("%.0f fps", row.limit_fps);
        cells.ratio = Format("%.3f", row.fps / row.limit_fps);
        cells.target = "report";
        break;
    }
    // A failed check comes first, so even a row that is otherwise just reported shows FAIL;
    // without one, such a row shows a dash.
    cells.result = row.check_failed ? "FAIL" : (row.judgement == Judgement::Absolute ||
                                                row.judgement == Judgement::Throughput)
                                                   ? "-"
                                                   : (row.Passed() ? "pass" : "FAIL");
    return cells;
}

}  // namespace

void PrintTable(const std::vector<Row> &rows)
{
    std::vector<Cells> cells;
    cells.push_back({"row", "path", "floor", "ratio", "target", "result"});
    for (const Row &row : rows)
        cells.push_back(CellsOf(row));
    // The widest text of each column, headings included, since they are the first entry in
    // `cells`.
    std::size_t width[6] = {};
    for (const Cells &c : cells) {
        const std::string *columns[6] = {&c.name, &c.path, &c.floor, &c.ratio, &c.target, &c.result};
        for (int i = 0; i < 6; ++i)
            width[i] = std::max(width[i], columns[i]->size());
    }
    // Text columns are padded on the right and number columns on the left. The star takes an int,
    // hence the casts; the last column needs no padding.
    auto print = [&](const Cells &c) {
        std::printf("%-*s  %*s  %*s  %*s  %-*s  %s\n", static_cast<int>(width[0]), c.name.c_str(),
                    static_cast<int>(width[1]), c.path.c_str(), static_cast<int>(width[2]), c.floor.c_str(),
                    static_cast<int>(width[3]), c.ratio.c_str(), static_cast<int>(width[4]), c.target.c_str(),
                    c.result.c_str());
    };
    print(cells[0]);
    // Starts at 10 for the five two-space gaps between the six columns, so the rule is as wide as
    // the table.
    std::size_t total = 10;
    for (std::size_t w : width)
        total += w;
    std::printf("%s\n", std::string(total, '-').c_str());
    for (std::size_t i = 1; i < cells.size(); ++i)
        print(cells[i]);

    std::printf("\nfloors, spread and notes:\n");
    for (const Row &row : rows) {
        std::printf("  %s\n", row.name.c_str());
        if (!row.unavailable.empty()) {
            std::printf("      not available: %s\n", row.unavailable.c_str());
            // The floor can have been timed although the path was not; its figures are then still
            // worth printing.
            if (row.measured.floor.median > 0)
                std::printf("      floor alone: %s, ns/op median %s, runs %s .. %s\n", row.floor_name.c_str(),
                            Nanoseconds(row.measured.floor.median).c_str(), Nanoseconds(row.measured.floor.min).c_str(),
                            Nanoseconds(row.measured.floor.max).c_str());
            continue;
        }
        if (!row.floor_name.empty())
            std::printf("      floor: %s\n", row.floor_name.c_str());
        // Worst-case and throughput rows get no spread lines here, just the floor's name and their
        // notes.
        if (row.judgement == Judgement::RatioAtMost || row.judgement == Judgement::MarginAtMost ||
            row.judgement == Judgement::Absolute) {
            std::printf("      path  ns/op median %s, runs %s .. %s\n", Nanoseconds(row.measured.path.median).c_str(),
                        Nanoseconds(row.measured.path.min).c_str(), Nanoseconds(row.measured.path.max).c_str());
        }
        if (row.judgement == Judgement::RatioAtMost || row.judgement == Judgement::MarginAtMost) {
            std::printf("      floor ns/op median %s, runs %s .. %s\n", Nanoseconds(row.measured.floor.median).c_str(),
                        Nanoseconds(row.measured.floor.min).c_str(), Nanoseconds(row.measured.floor.max).c_str());
        }
        for (const std::string &note : row.notes)
            std::printf("      %s\n", note.c_str());
    }
}

}  // namespace bench
