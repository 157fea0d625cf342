// rvcap: a host program that drives readers through rvuvc.dll as a user's program would,
// with nothing but include/rvuvc.h and the DLL. Started from the build's sim/ folder it
// loads the simulator variant beside it.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "commands.h"
#include "failures.h"
#include "text.h"

namespace rvcap {
namespace {

// The overview lists the commands in this order; Run finds them by name.
const Command *const kCommands[] = {
    &kListCommand, &kFormatsCommand, &kCaptureCommand, &kSensorCommand,
    &kFingerCommand, &kFlashCommand, &kDemoCommand, &kTruthCommand, &kViewCommand,
    &kDoctorCommand, &kRecordCommand,
};

// Goes to stdout when the user asked for it and to stderr after an unknown command, so an error
// doesn't mix with normal output.
void PrintOverview(std::FILE *out)
{
    std::fprintf(out, "usage: rvcap COMMAND [ARGUMENTS]   (rvcap COMMAND --help for each)\n\nCommands:\n");
    for (const Command *command : kCommands)
        std::fprintf(out, "  %-8s  %s\n", command->name, command->summary);
    std::fprintf(out, "\n%s\n", kReaderHelp);
    PrintExitCodes(out);
}

void PrintCommandHelp(const Command &command)
{
    std::fputs(command.help, stdout);
    // The READER explanation is added when the command's help mentions the word, unless the
    // command's flag says its READER is a simulator position, which these rules don't describe.
    if (std::strstr(command.help, "READER") && !command.reader_is_simulator_position)
        std::printf("\n%s", kReaderHelp);
}

// Looks at each word, so --help works after other arguments too.
bool WantsHelp(const std::vector<std::string> &words)
{
    for (const auto &word : words)
        if (word == "--help" || word == "-h")
            return true;
    return false;
}

int Run(const std::vector<std::string> &words)
{
    // Handled before words[0] is read; wmain prints the failure as one sentence, without the
    // overview.
    if (words.empty())
        Fail(Exit::kUsage, "no command given (see rvcap --help)");
    if (words[0] == "--help" || words[0] == "-h" || words[0] == "help") {
        PrintOverview(stdout);
        return 0;
    }
    for (const Command *command : kCommands) {
        if (words[0] != command->name)
            continue;
        std::vector<std::string> rest(words.begin() + 1, words.end());
        // Checked before the command runs, so "rvcap capture 0 --help" prints the help and
        // captures nothing.
        if (WantsHelp(rest)) {
            PrintCommandHelp(*command);
            return 0;
        }
        return command->run(rest);
    }
    std::fprintf(stderr, "rvcap: unknown command '%s'\n\n", words[0].c_str());
    PrintOverview(stderr);
    return static_cast<int>(Exit::kUsage);
}

// Identity texts are UTF-8; a console shows them as such only in that code page.
class Utf8Console {
public:
    // The code page belongs to the console, not to this process, and would stay changed in the
    // user's shell afterwards; hence the old one is kept and restored.
    Utf8Console() : previous_(GetConsoleOutputCP()) { SetConsoleOutputCP(CP_UTF8); }
    ~Utf8Console()
    {
        // GetConsoleOutputCP gives 0 on failure, which leaves nothing to restore.
        if (previous_ != 0)
            SetConsoleOutputCP(previous_);
    }
    Utf8Console(const Utf8Console &) = delete;
    Utf8Console &operator=(const Utf8Console &) = delete;

private:
    UINT previous_;
};

}  // namespace
}  // namespace rvcap

int wmain(int argc, wchar_t **argv)
{
    using namespace rvcap;
    // Declared outside the try block, so the UTF-8 code page still holds while the handlers print
    // their messages.
    Utf8Console console;
    std::vector<std::string> words;
    // Starts at 1 to skip the program's name, so words[0] is the command.
    for (int i = 1; i < argc; ++i)
        words.push_back(Narrow(argv[i]));
    int code;
    try {
        code = Run(words);
    } catch (const Failure &failure) {
        // Pushes out buffered output first, so the error appears after it when both streams go to
        // the same place.
        std::fflush(stdout);
        std::fprintf(stderr, "rvcap: %s\n", failure.Sentence().c_str());
        code = static_cast<int>(failure.Code());
    } catch (const std::exception &error) {
        std::fflush(stdout);
        std::fprintf(stderr, "rvcap: internal error: %s\n", error.what());
        code = static_cast<int>(Exit::kInternal);
    }
    // Done before console goes out of scope, so buffered UTF-8 text reaches the console while its
    // code page still matches.
    std::fflush(stdout);
    return code;
}
