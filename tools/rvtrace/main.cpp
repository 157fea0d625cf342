// rvtrace: prints a trace file of the rvuvc library, deciphered, with scope nesting and
// times rebuilt, or as a Chrome trace-event file for a browser's trace viewer.
//
// Arguments arrive as UTF-16, so that a path may hold any character Windows allows, and
// are UTF-8 inside, as the texts of the trace are; the file is opened by its UTF-16 name.
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "decode.h"

namespace {

const char kUsage[] =
    "usage: rvtrace [--thread ID]... [--level N] [--errors] [--json] FILE\n"
    "  --thread ID  only the records of thread ID (decimal, or hex with 0x); may be repeated\n"
    "  --level N    only scopes nested at most N deep (1: the exported functions) and their lines\n"
    "  --errors     only the error lines, each with the scopes it was written in\n"
    "  --json       Chrome trace-event format (open it in a browser's trace viewer)\n";

// True only when the whole text is a number from 0 to MAX. VALUE may be changed even when the
// answer is false.
bool ParseNumber(const char *text, unsigned long long max, unsigned long long &value)
{
    if (!text || !*text)
        return false;
    // strtoull sets errno on overflow but does not clear it on success, so an older error would
    // look like one of this number.
    errno = 0;
    char *end = nullptr;
    value = std::strtoull(text, &end, 0);
    // "12x" stops at the x and is refused. The minus sign needs its own test because strtoull
    // accepts it and wraps the value around.
    return errno == 0 && *end == '\0' && value <= max && text[0] != '-';
}

std::string Utf8(const wchar_t *text)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    // The size includes the terminator, so 1 is an empty text and 0 a failed conversion; both give
    // an empty string.
    if (size <= 1)
        return std::string();
    std::string utf8(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8.data(), size, nullptr, nullptr);
    utf8.resize(static_cast<std::size_t>(size - 1));
    return utf8;
}

}  // namespace

int wmain(int argc, wchar_t **wide_argv)
{
    std::vector<std::string> utf8_args;
    for (int i = 0; i < argc; ++i)
        utf8_args.push_back(Utf8(wide_argv[i]));
    // These pointers lead into the strings of utf8_args, which must not change or grow from here
    // on.
    std::vector<const char *> argv;
    for (const std::string &arg : utf8_args)
        argv.push_back(arg.c_str());

    rvtrace::Options options;
    const char *path = nullptr;
    const wchar_t *wide_path = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        unsigned long long value = 0;
        // A missing or bad value makes this condition false, and the option itself is then
        // reported as unexpected at the end of the chain. The same holds for --level.
        if (arg == "--thread" && i + 1 < argc && ParseNumber(argv[i + 1], 0xFFFFFFFFull, value)) {
            options.threads.push_back(static_cast<std::uint32_t>(value));
            // Skips the value, which would otherwise be taken for the file name.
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
            // Both forms are kept: the UTF-8 one for messages, the UTF-16 one to open the file. A
            // second path is refused, and so is a name that begins with a dash unless a folder
            // precedes it.
            path = argv[i];
            wide_path = wide_argv[i];
        } else {
            std::cerr << "rvtrace: unexpected argument \"" << arg << "\"\n" << kUsage;
            return rvtrace::kExitUsage;
        }
    }
    if (!path) {
        std::cerr << kUsage;
        return rvtrace::kExitUsage;
    }

    std::FILE *file = _wfopen(wide_path, L"rb");
    if (!file) {
        std::cerr << "rvtrace: " << path << ": cannot be opened: " << std::strerror(errno) << '\n';
        return rvtrace::kExitUnreadable;
    }
    rvtrace::FileSource source(file);
    std::string problem;
    const int code = rvtrace::DecodeTrace(source, options, std::cout, problem);
    // DecodeTrace reads through source, so the file has to stay open until it returns.
    std::fclose(file);
    // Brings the printed records out before the problem is written to the other stream.
    std::cout.flush();
    if (code != rvtrace::kExitOk)
        std::cerr << "rvtrace: " << path << ": " << problem << '\n';
    return code;
}
