// A host that exits while its reader's extension unit hangs ends cleanly, wherever the
// request is: still waited for on another thread, just cancelled, just given up with the
// simulated stack still completing it, or given up and the DLLs unloaded.
#include <gtest/gtest.h>

#include <objbase.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "faults/sim_host.h"
#include "support/child_process.h"

namespace {

using rvtest::OneReader;

std::string ReadWholeFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Opens reader 0 of the described machine, reads its flash as the second argument says,
// and exits with 0 through the C runtime's exit (every DLL still loaded unless "unload"):
//   waiting   another thread is inside the hanging read when the process exits
//   cancelled the process exits 520 ms into the read: the request has just been cancelled
//   returned  the read has answered -1; the process exits at once
//   unload    the read has answered -1; the reader is closed and the DLLs unloaded first
RVTEST_CHILD(exit_while_hanging)
{
    if (args.size() != 2)
        return 1;
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    auto *lib = new rvtest::HostLibrary;   // left to the process's exit unless "unload"
    if (!lib->Ok() || lib->Sim().rvsim_configure(ReadWholeFile(args[0]).c_str()) != 0)
        return 2;
    const auto &api = lib->Api();
    api.camera_device_enumerate(nullptr, 0);
    camera *cam = api.camera_get_by_index(0);
    if (!cam || api.camera_open(cam) != 0)
        return 3;
    const std::string &when = args[1];
    if (when == "waiting" || when == "cancelled") {
        std::thread([&api, cam] {
            unsigned char bytes[16];
            api.camera_xu_flash_read(cam, 0x0200, 16, bytes);
        }).detach();
        Sleep(when == "waiting" ? 100 : 520);
        std::exit(0);
    }
    unsigned char bytes[16];
    if (api.camera_xu_flash_read(cam, 0x0200, 16, bytes) != -1)
        return 4;
    if (when == "unload") {
        api.camera_close(cam);
        api.camera_cleanup();
        delete lib;
    }
    std::exit(0);
}

class ExitWhileHanging : public testing::TestWithParam<const char *> {};

TEST_P(ExitWhileHanging, ProcessEndsCleanly)
{
    const std::string path = rvtest::WriteTempFile(OneReader("xu = hang"), "rvx");
    EXPECT_EQ(rvtest::RunChild("exit_while_hanging", {path, GetParam()}, 60000), 0);
    DeleteFileA(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(Faults, ExitWhileHanging, testing::Values("waiting", "cancelled", "returned", "unload"),
                         [](const testing::TestParamInfo<const char *> &info) { return std::string(info.param); });

}  // namespace
