// rvtrace: prints a trace file of the rvuvc library, deciphered, with scope nesting and
// times rebuilt, or as a Chrome trace-event file for a browser's trace viewer.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "decode.h"

namespace {

const char kUsage[] =
    "usage: rvtrace [--thread ID]... [--level N] [--errors] [--json] FILE\n"
    "  --thread ID  only the records of thread ID (decimal, or hex with 0x); may be repeated\n"
    "  --level N    only scopes nested at most N deep (1: the exported functions) and their lines\n"
    "  --errors     only the error lines, each with the scopes it was written in\n"
    "  --json       Chrome trace-event format (open it in a browser's trace viewer)\n";

bool ParseNumber(const char *text, unsigned long long max, unsigned long long &value)
{
    if (!text || !*text)
        return false;
    errno = 0;
    char *end = nullptr;
    value = std::strtoull(text, &end, 0);
    return errno == 0 && *end == '\0' && value <= max && text[0] != '-';
}

}  // namespace

int main(int argc, char **argv)
{
    rvtrace::Options options;
    const char *path = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        unsigned long long value = 0;
        if (arg == "--thread" && i + 1 < argc && ParseNumber(argv[i + 1], 0xFFFFFFFFull, value)) {
            options.threads.push_back(static_cast<std::uint32_t>(value));
            ++i;
        } else if (arg == "--level" && i + 1 < argc && ParseNumber(argv[i + 1], 1000, value)) {
            options.max_depth = static_cast<int>(value);
            ++i;
        } else if (arg == "--errors") {
            options.errors_only = true;
        } else if (arg == "--json") {
            options.json = true;
        } else if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return rvtrace::kExitOk;
        } else if (!path && !arg.empty() && arg[0] != '-') {
            path = argv[i];
        } else {
            std::cerr << "rvtrace: unexpected argument \"" << arg << "\"\n" << kUsage;
            return rvtrace::kExitUsage;
        }
    }
    if (!path) {
        std::cerr << kUsage;
        return rvtrace::kExitUsage;
    }

    std::FILE *file = std::fopen(path, "rb");
    if (!file) {
        std::cerr << "rvtrace: " << path << ": cannot be opened: " << std::strerror(errno) << '\n';
        return rvtrace::kExitUnreadable;
    }
    rvtrace::FileSource source(file);
    std::string problem;
    const int code = rvtrace::DecodeTrace(source, options, std::cout, problem);
    std::fclose(file);
    std::cout.flush();
    if (code != rvtrace::kExitOk)
        std::cerr << "rvtrace: " << path << ": " << problem << '\n';
    return code;
}
