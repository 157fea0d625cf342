// rvcap: drives fingerprint readers through rvuvc.dll from the command line.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "commands.h"

namespace {

void PrintUsage(std::FILE *out)
{
    std::fputs("usage: rvcap COMMAND [ARGS]\n"
               "\n"
               "commands:\n"
               "  list    enumerate the attached readers and print each one's identity\n"
               "\n"
               "Started from the sim folder of a build, rvcap uses the simulated readers.\n",
               out);
}

// Identity texts are UTF-8; a console shows them as such only in that code page.
class Utf8Console {
public:
    Utf8Console() : previous_(GetConsoleOutputCP()) { SetConsoleOutputCP(CP_UTF8); }
    ~Utf8Console()
    {
        if (previous_ != 0)
            SetConsoleOutputCP(previous_);
    }
    Utf8Console(const Utf8Console &) = delete;
    Utf8Console &operator=(const Utf8Console &) = delete;

private:
    UINT previous_;
};

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        PrintUsage(stderr);
        return rvcap::kExitUsage;
    }
    const std::string command = argv[1];
    const std::vector<std::string> args(argv + 2, argv + argc);
    if (command == "help" || command == "--help" || command == "-h") {
        PrintUsage(stdout);
        return rvcap::kExitOk;
    }
    Utf8Console console;
    if (command == "list")
        return rvcap::ListCommand(args);
    std::fprintf(stderr, "rvcap: unknown command '%s'\n\n", command.c_str());
    PrintUsage(stderr);
    return rvcap::kExitUsage;
}
