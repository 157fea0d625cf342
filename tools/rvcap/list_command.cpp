// rvcap list: every reader the library finds, with the identity it reports.
#include <windows.h>

#include <cstdio>

#include "commands.h"
#include "failures.h"
#include "reader_session.h"
#include "rvuvc.h"

namespace rvcap {

namespace {

// A text getter answers null only for a handle that is no longer registered.
const char *Text(const char *text) { return text ? text : "(unavailable)"; }

void PrintReader(int index, camera *handle)
{
    const unsigned revision = camera_get_revision(handle);
    std::printf("reader %d: %s %s\n", index, Text(camera_get_manufacturer_name(handle)),
                Text(camera_get_product_name(handle)));
    std::printf("  vid:pid   %04x:%04x\n", camera_get_vid(handle), camera_get_pid(handle));
    if (revision == 0xFFFF)
        std::printf("  revision  none\n");
    else
        std::printf("  revision  %04x\n", revision);
    const char *serial = camera_get_serialnumber(handle);
    std::printf("  serial    %s\n", serial && !*serial ? "none" : Text(serial));
    std::printf("  key       %s\n", Text(camera_get_filename(handle)));
}

// Under the simulator an empty machine is often a description it refused; say why. The
// product has no rvsim.dll, and rvcap never links against it.
void ExplainEmptySimulator()
{
    HMODULE sim = GetModuleHandleW(L"rvsim.dll");
    if (!sim)
        return;
    using LastError = const char *(*)();
    auto last_error = reinterpret_cast<LastError>(reinterpret_cast<void *>(GetProcAddress(sim, "rvsim_last_error")));
    const char *message = last_error ? last_error() : nullptr;
    if (message && *message)
        std::fprintf(stderr, "rvcap list: the simulator says: %s\n", message);
}

}  // namespace

int ListCommand(const std::vector<std::string> &args)
{
    if (!args.empty())
        Fail(Exit::kUsage, "list: takes no arguments (see rvcap list --help)");
    LibraryUser user;
    camera_device_enumerate(nullptr, 0);
    const int count = camera_device_count();
    if (count == 0) {
        std::printf("no readers found\n");
        ExplainEmptySimulator();
        return 0;
    }
    std::printf("%d reader%s found\n", count, count == 1 ? "" : "s");
    for (int i = 0; i < count; ++i) {
        camera *handle = camera_get_by_index(i);
        if (!handle)
            Fail(Exit::kReaderUnregistered);
        PrintReader(i, handle);
    }
    return 0;
}

const Command kListCommand = {
    "list",
    "enumerate the attached readers and print each one's identity",
    "usage: rvcap list\n"
    "\n"
    "Lists every attached reader: index, manufacturer and product name, USB vendor and\n"
    "product ID, revision, serial number and key text. Under the simulator an empty\n"
    "machine comes with the simulator's reason (a reader description it refused).\n",
    ListCommand,
};

}  // namespace rvcap
