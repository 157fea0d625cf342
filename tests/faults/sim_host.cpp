/*
 * Builds simulated machines for the tests and drives the library over them, in this process or in
 * a second one. A description is plain text: SimHost hands it straight to the simulator, while
 * OpenInOtherProcess passes it through a temporary file that the open_reader child reads back.
 * Both configure the simulator before enumerating, because cameras are looked up by index in what
 * the enumeration found.
 */
#include "faults/sim_host.h"

#include <objbase.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "support/child_process.h"

namespace rvtest {

std::string OneReader(const std::string &extra, const std::string &machine)
{
    char serial[32];
    // Process id 4660 gives "serial = {00001234}"; eight hex digits always fit the 32 bytes.
    std::snprintf(serial, sizeof serial, "serial = {%08lX}\n", static_cast<unsigned long>(GetCurrentProcessId()));
    std::string text = "[reader]\n" + std::string(serial) + extra;
    // Without this line break a following [machine] header would run on from the last key.
    if (!extra.empty() && extra.back() != '\n')
        text += "\n";
    if (!machine.empty())
        text += "[machine]\n" + machine + "\n";
    return text;
}

SimHost::SimHost(const std::string &description)
{
    if (!lib_.Ok()) {
        error_ = lib_.Error();
        return;
    }
    // S_FALSE (COM already initialized on this thread) counts as success too and must also be
    // balanced by CoUninitialize; a refused apartment change must not be.
    com_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    if (!Reconfigure(description))
        return;
    Api().camera_init();
}

SimHost::~SimHost()
{
    // The cameras are closed and the library cleaned up while its functions are still loaded; COM
    // is left only after the unload.
    if (lib_.Ok()) {
        for (int i = 0; i < Api().camera_device_count(); ++i)
            Api().camera_close(Camera(i));
        Api().camera_cleanup();
    }
    lib_.Unload();
    if (com_)
        CoUninitialize();
}

bool SimHost::Reconfigure(const std::string &description)
{
    if (Sim().rvsim_configure(description.c_str()) != 0) {
        error_ = std::string("the simulator refused the machine: ") + Sim().rvsim_last_error();
        return false;
    }
    Enumerate();
    return true;
}

bool SimHost::StartStreaming(camera *cam, int width, int height, unsigned buffers)
{
    if (Api().camera_open(cam) != 0)
        return false;
    camera_format format = {0, width, height, 0, 0};
    return Api().camera_set_format(cam, &format) == 0 && Api().camera_start_capture(cam, buffers) == 0;
}

void *SimHost::StartStreamingWithEveryBufferHeld(camera *cam)
{
    void *held = nullptr;
    // A failed step undoes nothing: a camera already opened stays open until the caller or the
    // destructor closes it.
    if (!StartStreaming(cam, 640, 480, 1) || Api().camera_get_image(cam, 5000, &held) <= 0)
        return nullptr;
    return held;
}

std::string ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string WriteTempFile(const std::string &text, const char *prefix)
{
    char folder[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, folder);
    char path[MAX_PATH] = {};
    GetTempFileNameA(folder, prefix, 0, path);
    // The unnamed stream closes at the end of this statement, so the text is on disk before anyone
    // gets the path. The caller deletes the file.
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// The other process: exit code 10 + camera_open's answer, so that -1 and -3 stay apart from
// the codes of a child that could not get that far (1 to 5).
RVTEST_CHILD(open_reader)
{
    if (args.size() != 3)
        return 1;
    if (args[2] == "com")
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    HostLibrary lib;
    if (!lib.Ok())
        return 2;
    if (lib.Sim().rvsim_configure(ReadFile(args[0]).c_str()) != 0)
        return 3;
    lib.Api().camera_device_enumerate(nullptr, 0);
    camera *cam = lib.Api().camera_get_by_index(std::atoi(args[1].c_str()));
    if (!cam)
        return 4;
    const int result = lib.Api().camera_open(cam);
    lib.Api().camera_close(cam);
    return 10 + result;
}

ProgramExit OpenInOtherProcess(const std::string &description, int index, bool with_com)
{
    const std::string path = WriteTempFile(description, "rvf");
    ProgramExit exit = RunChild("open_reader", {path, std::to_string(index), with_com ? "com" : "nocom"}, 60000);
    DeleteFileA(path.c_str());
    // An answer of -1 arrives as 9 and becomes -1 again; a child that stopped with 3 falls below
    // the range and yields kNoExitCode.
    if (exit.code >= 5 && exit.code <= 20) {
        exit.code -= 10;
    } else {
        exit.account += "\nthat exit code is no camera_open answer (10 + answer)";
        exit.code = kNoExitCode;
    }
    return exit;
}

bool IsWholeFrame(const void *buffer, int length)
{
    // Below 8 bytes the two 4-byte words would overlap, and at 4 a word would be compared with
    // itself.
    if (!buffer || length < 8)
        return false;
    std::uint32_t head = 0, tail = 0;
    std::memcpy(&head, buffer, 4);
    std::memcpy(&tail, static_cast<const unsigned char *>(buffer) + length - 4, 4);
    return head == tail;
}

}  // namespace rvtest
