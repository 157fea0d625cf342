// rvcap list
#include <cstdio>

#include "arguments.h"
#include "commands.h"
#include "reader_list.h"
#include "reader_session.h"

namespace rvcap {
namespace {

// Prints the attached readers while a LibraryUser holds the library, after making sure that no
// positional word was given; it opens no reader itself and so names none.
int RunList(const std::vector<std::string> &words)
{
    Arguments args("list", words, {});
    args.RequirePositional(0, 0);
    LibraryUser user;
    PrintReaderList(stdout);
    return 0;
}

}  // namespace

const Command kListCommand = {
    "list",
    "list the attached readers",
    "usage: rvcap list\n"
    "\n"
    "Lists every attached reader: index, USB vendor and product ID, revision, serial\n"
    "number, manufacturer and product name, and key text.\n",
    RunList,
};

}  // namespace rvcap
