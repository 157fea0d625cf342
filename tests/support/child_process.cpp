#include "support/child_process.h"

#include <map>

#include "support/paths.h"

namespace rvtest {
namespace {

std::map<std::string, ChildRoutine> &Routines()
{
    static std::map<std::string, ChildRoutine> routines;
    return routines;
}

std::wstring Widen(const std::string &text) { return std::wstring(text.begin(), text.end()); }

HANDLE Start(const std::string &name, const std::vector<std::string> &args)
{
    std::wstring command = L"\"" + SelfPath() + L"\" --child " + Widen(name);
    for (const auto &arg : args)
        command += L" \"" + Widen(arg) + L"\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
        return nullptr;
    CloseHandle(info.hThread);
    return info.hProcess;
}

}  // namespace

ChildRegistration::ChildRegistration(const char *name, ChildRoutine routine) { Routines()[name] = routine; }

ChildProcess::ChildProcess(const std::string &name, const std::vector<std::string> &args)
    : process_(Start(name, args))
{
}

ChildProcess::~ChildProcess()
{
    if (process_) {
        Kill();
        CloseHandle(process_);
    }
}

int ChildProcess::Wait(DWORD timeout_ms)
{
    if (!process_ || WaitForSingleObject(process_, timeout_ms) != WAIT_OBJECT_0)
        return -1000;
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    return static_cast<int>(code);
}

void ChildProcess::Kill()
{
    if (process_ && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) {
        TerminateProcess(process_, 99);
        WaitForSingleObject(process_, 10000);
    }
}

int RunChild(const std::string &name, const std::vector<std::string> &args, DWORD timeout_ms)
{
    ChildProcess child(name, args);
    return child.Wait(timeout_ms);
}

bool RunChildIfRequested(int argc, char **argv, int &exit_code)
{
    if (argc < 3 || std::string(argv[1]) != "--child")
        return false;
    auto found = Routines().find(argv[2]);
    if (found == Routines().end()) {
        exit_code = 98;
        return true;
    }
    exit_code = found->second(std::vector<std::string>(argv + 3, argv + argc));
    return true;
}

}  // namespace rvtest
