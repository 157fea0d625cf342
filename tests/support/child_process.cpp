/*
 * Starts this executable again as a child and, inside the child, picks the routine to run.
 * ChildCommand builds the command line that RunChildIfRequested takes apart, and the name is
 * looked up in the table the registrations filled.
 */
#include "support/child_process.h"

#include <map>

#include "support/paths.h"

namespace rvtest {
namespace {

std::map<std::string, ChildRoutine> &Routines()
{
    // Built on first use, since registrations in other source files may run before this file's own
    // statics are initialised.
    static std::map<std::string, ChildRoutine> routines;
    return routines;
}

std::wstring Widen(const std::string &text) { return std::wstring(text.begin(), text.end()); }

std::wstring ChildCommand(const std::string &name, const std::vector<std::string> &args)
{
    std::wstring command = L"\"" + SelfPath() + L"\" --child " + Widen(name);
    for (const auto &arg : args)
        command += L" \"" + Widen(arg) + L"\"";
    return command;
}

}  // namespace

ChildRegistration::ChildRegistration(const char *name, ChildRoutine routine) { Routines()[name] = routine; }

ChildProcess::ChildProcess(const std::string &name, const std::vector<std::string> &args)
    : program_(ChildCommand(name, args))
{
}

ProgramExit RunChild(const std::string &name, const std::vector<std::string> &args, DWORD timeout_ms)
{
    return RunProgram(ChildCommand(name, args), timeout_ms);
}

bool RunChildIfRequested(int argc, char **argv, int &exit_code)
{
    if (argc < 3 || std::string(argv[1]) != "--child")
        return false;
    auto found = Routines().find(argv[2]);
    if (found == Routines().end()) {
        // An unknown name still counts as handled, so main does not go on to the tests.
        exit_code = 98;
        return true;
    }
    exit_code = found->second(std::vector<std::string>(argv + 3, argv + argc));
    return true;
}

}  // namespace rvtest
