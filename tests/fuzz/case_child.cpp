// The child process of one case: loads the simulator DLLs as a host does, runs the case's
// program twice (the second round must leave the process as the first did) and writes what
// it found to a result file for the parent. A crash and a hang are written there too,
// before the process ends.
#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "case_runner.h"
#include "support/child_process.h"
#include "support/process_meter.h"

namespace {

std::string g_result_path;
fuzz::CaseRunner *g_runner = nullptr;
std::vector<soak::CallWatch *> g_watches;

void WriteResult(const std::vector<std::string> &failures, const char *last)
{
    std::FILE *file = std::fopen(g_result_path.c_str(), "w");
    if (!file)
        return;
    if (g_runner) {
        const auto &depth = g_runner->Depth();
        std::fprintf(file, "calls %llu\nopened %llu\nframes %llu\nxu %llu\n", g_runner->Calls(), depth.opened.load(),
                     depth.frames.load(), depth.xu.load());
    }
    for (const std::string &failure : failures)
        std::fprintf(file, "FAIL %s\n", failure.c_str());
    if (last)
        std::fprintf(file, "FAIL %s\n", last);
    std::fclose(file);
}

LONG WINAPI OnCrash(EXCEPTION_POINTERS *info)
{
    char text[160];
    std::snprintf(text, sizeof text, "crash: exception %08lx at %p", info->ExceptionRecord->ExceptionCode,
                  info->ExceptionRecord->ExceptionAddress);
    WriteResult(g_runner ? g_runner->Failures() : std::vector<std::string>{}, text);
    TerminateProcess(GetCurrentProcess(), 4);
    return EXCEPTION_EXECUTE_HANDLER;
}

// What the platform builds once per process and keeps (the system's graph DLLs and their
// threads, COM's class caches): made here on a healthy reader, so that a second round that
// opens or streams where the first, by the race of its threads, did not, is not counted as
// a leak.
void WarmUp(const rvtest::RvuvcApi &api, const rvtest::RvsimApi &sim)
{
    const std::string machine = "[reader]\nserial = {" + fuzz::ProcessToken() + "FF}\nxu = immediate\n";
    if (sim.rvsim_configure(machine.c_str()) != 0)
        return;
    api.camera_init();
    api.camera_device_enumerate(nullptr, 0);
    camera *cam = api.camera_get_by_index(0);
    camera_format format = {0, 640, 480, 0, 0};
    if (cam && api.camera_open(cam) == 0 && api.camera_set_format(cam, &format) == 0 &&
        api.camera_start_capture(cam, 2) == 0) {
        void *buffer = nullptr;
        if (api.camera_get_image(cam, 5000, &buffer) > 0)
            api.camera_put_image(cam, buffer);
        api.camera_xu_get_finger(cam);
        api.camera_stop_capture(cam);
    }
    api.camera_close(cam);
    api.camera_cleanup();
}

}  // namespace

RVTEST_CHILD(fuzz_case)
{
    if (args.size() != 2)
        return 90;
    g_result_path = args[1];
    std::ifstream in(args[0], std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    fuzz::Case c;
    std::string error;
    if (!fuzz::Case::Parse(text.str(), c, error)) {
        WriteResult({"case: " + error}, nullptr);
        return 1;
    }
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    SetUnhandledExceptionFilter(OnCrash);
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);

    rvtest::HostLibrary library;
    if (!library.Ok()) {
        WriteResult({"load: " + library.Error()}, nullptr);
        return 1;
    }
    fuzz::CaseRunner *runner = nullptr;
    soak::Watchdog watchdog([&] {
        // The watchdog has printed the stuck call; the result file says which one it was.
        std::string stuck = "hang:";
        const ULONGLONG now = GetTickCount64();
        for (soak::CallWatch *watch : g_watches) {
            bool overdue = false;
            const std::string what = watch->Describe(now, overdue);
            if (overdue)
                stuck += " " + what;
        }
        WriteResult(runner ? runner->Failures() : std::vector<std::string>{}, stuck.c_str());
    });
    fuzz::CaseRunner case_runner(c, library.Api(), library.Sim(), watchdog, g_watches);
    runner = &case_runner;
    g_runner = runner;
    // An exit step ends the process where it stands; what was found so far is written, and
    // the parent waits for the process to end.
    case_runner.before_exit = [&] { WriteResult(case_runner.Failures(), "exit: the host ends its process"); };
    watchdog.Start();

    // The first round warms up what the platform keeps once used (COM, the graph's DLLs,
    // thread pools); the second must end where the first did.
    WarmUp(library.Api(), library.Sim());
    bool ran = runner->Round();
    const rvtest::ProcessUsage before = rvtest::MeasureProcess();
    ran = ran && runner->Round();
    const rvtest::ProcessUsage after = rvtest::MeasureProcess();
    watchdog.Stop();
    if (ran && !rvtest::WithinLimit(before, after, rvtest::DriftLimit{}))
        runner->Fail("leak: the second round left the process with %s", rvtest::DescribeDrift(before, after).c_str());

    const std::vector<std::string> failures = runner->Failures();
    WriteResult(failures, nullptr);
    g_runner = nullptr;
    CoUninitialize();
    return failures.empty() ? 0 : 1;
}
