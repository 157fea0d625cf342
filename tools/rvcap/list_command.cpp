// rvcap list: every reader the library finds, with the identity it reports.
#include <windows.h>

#include <cstdio>

#include "commands.h"
#include "failures.h"
#include "reader_session.h"
#include "simulator_link.h"
#include "rvuvc.h"

namespace rvcap {

namespace {

// A text getter answers null only for a handle that is no longer registered.
const char *Text(const char *text) { return text ? text : "(unavailable)"; }

// Prints one reader's block from separate getter calls. The handle must not be null, though a text
// getter may still answer null if the reader goes away meanwhile.
void PrintReader(int index, camera *handle)
{
    const unsigned revision = camera_get_revision(handle);
    std::printf("reader %d: %s %s\n", index, Text(camera_get_manufacturer_name(handle)),
                Text(camera_get_product_name(handle)));
    std::printf("  vid:pid   %04x:%04x\n", camera_get_vid(handle), camera_get_pid(handle));
    // The value 0xFFFF is shown as no revision instead of as a number.
    if (revision == 0xFFFF)
        std::printf("  revision  none\n");
    else
        std::printf("  revision  %04x\n", revision);
    const char *serial = camera_get_serialnumber(handle);
    // An empty serial prints as none, while a null one goes through Text and prints as
    // (unavailable).
    std::printf("  serial    %s\n", serial && !*serial ? "none" : Text(serial));
    std::printf("  key       %s\n", Text(camera_get_filename(handle)));
}

}  // namespace

// Enumeration comes first, then the count is read once and the readers are fetched by index from 0
// to count - 1.
int ListCommand(const std::vector<std::string> &args)
{
    if (!args.empty())
        Fail(Exit::kUsage, "list: takes no arguments (see rvcap list --help)");
    LibraryUser user;
    camera_device_enumerate(nullptr, 0);
    const int count = camera_device_count();
    if (count == 0) {
        // Said on stdout for the list, and as the failure its exit code stands for.
        std::printf("no readers found\n");
        // The code is returned here instead of thrown through Fail, since both messages have
        // already been printed.
        std::fprintf(stderr, "rvcap: no reader is attached%s\n", SimulatorNote().c_str());
        return static_cast<int>(Exit::kNoReaders);
    }
    std::printf("%d reader%s found\n", count, count == 1 ? "" : "s");
    for (int i = 0; i < count; ++i) {
        camera *handle = camera_get_by_index(i);
        // A reader can vanish between the count and this lookup. The command then fails, with the
        // readers before it already printed.
        if (!handle)
            Fail(Exit::kReaderUnregistered);
        PrintReader(i, handle);
    }
    return 0;
}

// The usage text spells out exit code 10 by hand, so it must be changed along with
// Exit::kNoReaders.
const Command kListCommand = {
    "list",
    "enumerate the attached readers and print each one's identity",
    "usage: rvcap list\n"
    "\n"
    "Lists every attached reader: index, manufacturer and product name, USB vendor and\n"
    "product ID, revision, serial number (as the library returns it: lower case) and\n"
    "key text. No reader ends with exit code 10; under the simulator an empty machine\n"
    "comes with the simulator's reason (a reader description it refused).\n",
    ListCommand,
};

}  // namespace rvcap
