// rvuvc_bench: each hot path of the library beside its platform floor, measured in one
// run, printed as a table of medians and ratios. Run on demand (scripts/bench.sh) for the
// numbers, which depend on the machine; the test command runs it once with --check, which
// judges only that every row measured.
#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "alloc_counter.h"
#include "rows.h"
#include "support/finished_mark.h"

namespace {

void Usage()
{
    std::printf("usage: rvuvc_bench [--runs N] [--quick] [--check]\n"
                "  --runs N   timed runs per row and side (default 15); the table shows medians\n"
                "  --quick    a fifth of the iterations per run, for a quick look\n"
                "  --check    exit code 1 when a row could not be measured for a reason of the\n"
                "             library's or the simulator's (targets are reported, not judged)\n");
}

bool ParseArguments(int argc, char **argv, bench::Settings &settings)
{
    for (int i = 1; i < argc; ++i) {
        // A --runs without a value after it does not match here and ends in the last branch, which
        // refuses it. The increment below steps over the value, so it is not read as an option.
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            settings.runs = std::atoi(argv[++i]);
            if (settings.runs < 1)
                return false;
        } else if (std::strcmp(argv[i], "--quick") == 0) {
            settings.scale = 0.2;
        } else if (std::strcmp(argv[i], "--check") == 0) {
            settings.check = true;
        } else {
            return false;
        }
    }
    return true;
}

std::wstring MakeWorkDir()
{
    wchar_t temp[MAX_PATH] = {};
    // The path returned ends in a backslash, so the directory name can be appended directly. The
    // process id in it keeps two benchmarks running at once apart.
    GetTempPathW(MAX_PATH, temp);
    std::wstring dir = std::wstring(temp) + L"rvuvc-bench-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(dir.c_str(), nullptr);
    return dir;
}

}  // namespace

// Returns 2 for bad arguments, 1 when --check finds a row unmeasured for a reason not of the
// platform's, and otherwise 0, even with rows over target.
int main(int argc, char **argv)
{
    bench::Settings settings;
    if (!ParseArguments(argc, argv, settings)) {
        Usage();
        return 2;
    }
    // Opening a camera needs a COM apartment on the host's thread, as in any host.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    std::printf("rvuvc benchmark: %d runs per side, medians in ns per operation; ratio = path / floor,\n"
                "both measured in alternating runs of this process\n",
                settings.runs);
    std::printf("allocation counter: %s\n\n",
                bench::AllocationCounterWorks() ? "sees malloc and operator new" : "NOT WORKING");
    // Redirected output is buffered, so without this the heading would not show until long after
    // the rows started running.
    std::fflush(stdout);

    std::vector<bench::Row> rows;
    const std::wstring work_dir = MakeWorkDir();
    rows.push_back(bench::ExportCallRow(settings));
    // The returned vector lives until the loop ends, so its rows can be moved out instead of
    // copied. Rows print in the order they are added.
    for (bench::Row &row : bench::TraceRows(settings, work_dir))
        rows.push_back(std::move(row));
    {
        // One camera serves the four rows of this block and is closed with it, before the polling
        // row, which is not given a camera.
        bench::SimCamera cam;
        cam.Open(bench::kBenchReader);
        double copy_bytes_per_ns = 0;
        rows.push_back(bench::FrameDeliveryRow(settings, cam, copy_bytes_per_ns));
        // Read straight after its row is added, while back() is still that row. PipelineRow needs
        // it, so delivery has to be measured first; 0 stands for no measurement.
        const double delivery_ns = rows.back().unavailable.empty() ? rows.back().measured.path.median : 0;
        rows.push_back(bench::FrameHandOffRow(settings, cam));
        rows.push_back(bench::XuRoundTripRow(settings, cam));
        rows.push_back(bench::PipelineRow(settings, cam, copy_bytes_per_ns, delivery_ns));
    }
    rows.push_back(bench::FrameHandOffUnderPollingRow(settings));
    // Removes the directory only if it is empty, so the trace rows must have deleted their files
    // by now.
    RemoveDirectoryW(work_dir.c_str());
    rows.push_back(bench::MasterPrintRow(settings));
    rows.push_back(bench::ImpressionFrameRow(settings));

    bench::PrintTable(rows);
    int passed = 0, failed = 0, missing = 0, unmeasured = 0;
    for (const bench::Row &row : rows) {
        if (!row.unavailable.empty()) {
            ++missing;
            // Adds 1 unless the platform is to blame: with three rows missing, two of them for the
            // platform's reasons, `missing` is 3 and `unmeasured` is 1, and --check fails.
            unmeasured += !row.platform_lacks;
        } else if (row.Passed()) {
            ++passed;
        } else {
            ++failed;
        }
    }
    std::printf("\n%d rows measured within target or reported, %d over target, %d not available\n", passed,
                failed, missing);
    // Balances a successful CoInitializeEx, S_FALSE included; a failed one must not be undone.
    if (SUCCEEDED(com))
        CoUninitialize();
    int exit_code = 0;
    if (settings.check) {
        if (unmeasured == 0) {
            // With nothing unmeasured, all the missing rows are the platform's, so `missing` is
            // the right number to print.
            std::printf("check: every row measured (%d not available for lack of the platform)\n", missing);
        } else {
            std::printf("check FAILED: %d rows not measured for a reason of the library or the simulator\n",
                        unmeasured);
            exit_code = 1;
        }
    }
    // The report is flushed before MarkFinished is given the same code that main returns.
    std::fflush(stdout);
    rvtest::MarkFinished(exit_code);
    return exit_code;
}
