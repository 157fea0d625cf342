// A host whose main returns while the library is busy (streaming with a frame lent, an
// extension-unit request in flight, a unit that hangs) ends at once with its own exit
// code, and the reader is free for the next process.
#include <gtest/gtest.h>

#include <objbase.h>

#include <ostream>
#include <thread>

#include "faults/sim_host.h"
#include "support/child_process.h"

namespace {

constexpr int kHostExitCode = 42;

// Opens reader 0 of the described machine, does what the second argument names, and
// returns from main without closing anything. The library is never unloaded: the process
// ends with it loaded, as a host's does.
RVTEST_CHILD(return_from_main)
{
    if (args.size() != 2)
        return 1;
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    auto *lib = new rvtest::HostLibrary;
    if (!lib->Ok() || lib->Sim().rvsim_configure(rvtest::ReadFile(args[0]).c_str()) != 0)
        return 2;
    const rvtest::RvuvcApi &api = lib->Api();
    api.camera_device_enumerate(nullptr, 0);
    camera *cam = api.camera_get_by_index(0);
    if (!cam || api.camera_open(cam) != CAMERA_OK)
        return 3;
    const std::string &activity = args[1];
    if (activity.find("streaming") != std::string::npos) {
        camera_format format = {0, 640, 480, 0, 0};
        if (api.camera_set_format(cam, &format) != CAMERA_OK || api.camera_start_capture(cam, 3) != CAMERA_OK)
            return 4;
        void *lent = nullptr;
        if (api.camera_get_image(cam, 5000, &lent) <= 0)
            return 5;
        // A second thread waits for frames with no time-out at all.
        std::thread([&api, cam] {
            for (;;) {
                void *frame = nullptr;
                if (api.camera_get_image(cam, INFINITE, &frame) > 0)
                    api.camera_put_image(cam, frame);
            }
        }).detach();
    }
    if (activity.find("polling") != std::string::npos) {
        std::thread([&api, cam] {
            for (;;)
                api.camera_xu_get_finger(cam);
        }).detach();
        // Long enough for a request to be on its way to the unit.
        Sleep(100);
    }
    return kHostExitCode;
}

struct ExitCase {
    const char *name;
    const char *reader;    // description keys of the reader
    const char *activity;  // what the host is doing as main returns
};

void PrintTo(const ExitCase &c, std::ostream *out) { *out << c.name; }

class HostReturningFromMain : public testing::TestWithParam<ExitCase> {};

TEST_P(HostReturningFromMain, EndsAtOnceWithItsOwnExitCodeAndFreesTheReader)
{
    const std::string description = rvtest::OneReader(GetParam().reader);
    const std::string path = rvtest::WriteTempFile(description, "rve");
    // The bound is no measure of speed: a host that hangs at exit never ends at all.
    EXPECT_EQ(rvtest::RunChild("return_from_main", {path, GetParam().activity}, 30000), kHostExitCode);
    EXPECT_EQ(rvtest::OpenInOtherProcess(description), CAMERA_OK);
    DeleteFileA(path.c_str());
}

const ExitCase kExitCases[] = {
    {"OpenIdle", "", "idle"},
    {"StreamingWithAFrameLent", "", "streaming"},
    {"RequestInFlight", "xu = pending\nxu_latency_ms = 300", "polling"},
    {"UnitHanging", "xu = hang", "polling"},
    {"StreamingWhilePollingAHangingUnit", "xu = hang", "streaming polling"},
};

INSTANTIATE_TEST_SUITE_P(Exit, HostReturningFromMain, testing::ValuesIn(kExitCases),
                         [](const testing::TestParamInfo<ExitCase> &info) { return std::string(info.param.name); });

}  // namespace
