/*
 * Launches a command line with its standard output and error redirected to two files in the
 * temporary folder, then turns its fate into one printable result. The constructor does the start
 * and keeps the text of a failure, which the later wait copies into the account. Waiting neither
 * ends the process nor removes the files, so it can be repeated and shows the output written so
 * far. The destructor ends what still runs before it deletes the files. The one-call form at the
 * end chains start, wait and kill.
 */
#include "support/program_run.h"

#include <atomic>
#include <cstdio>

namespace rvtest {
namespace {

// The last bytes of a stream are the ones that tell why a program failed.
constexpr std::size_t kAccountBytes = 6000;

// Good for display only: every UTF-16 unit from 0x80 up becomes one '?', so a character made of a
// surrogate pair shows as two.
std::string Narrow(const std::wstring &text)
{
    std::string narrow;
    for (wchar_t c : text)
        narrow += c < 0x80 ? static_cast<char>(c) : '?';
    return narrow;
}

std::string Win32Error(DWORD error)
{
    char text[512] = {};
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                                   text, sizeof text, nullptr);
    // FormatMessageA returns 0 when it has no text for the code; the message is then empty and the
    // number alone is returned.
    std::string message(text, n);
    // System messages end in a line break, which would split the parenthesised text in the
    // account.
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
        message.pop_back();
    char number[32];
    std::snprintf(number, sizeof number, "error %lu", static_cast<unsigned long>(error));
    return message.empty() ? number : std::string(number) + " (" + message + ")";
}

std::string ReadFileText(const std::wstring &path)
{
    std::string bytes;
    // The program may still hold this file open for writing after a timeout. Without write sharing
    // here the open would fail and the partial output would be lost.
    rv::CUniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return bytes;
    char chunk[65536];
    DWORD read = 0;
    while (ReadFile(file.Get(), chunk, sizeof chunk, &read, nullptr) && read > 0)
        bytes.append(chunk, read);
    return bytes;
}

rv::CUniqueHandle InheritableOutput(const std::wstring &path)
{
    // TRUE makes the handle inheritable; with it and the inherit flag of CreateProcessW the child
    // can write through the same handle value.
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    return rv::CUniqueHandle(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
}

// A name no other launch of any process uses at the same time.
std::wstring OutputPath(const wchar_t *stream)
{
    static std::atomic<unsigned> counter{0};
    wchar_t temp[MAX_PATH] = {};
    const DWORD n = GetTempPathW(MAX_PATH, temp);
    // A result of MAX_PATH or more is the size needed, not a length written, so it is treated like
    // a failure: the current directory serves instead.
    std::wstring folder = n > 0 && n < MAX_PATH ? temp : L".\\";
    // In process 4120 the first launch gets rvtest-4120-1.out and rvtest-4120-2.err, since each
    // call takes a new number.
    return folder + L"rvtest-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++counter) + L"." +
           stream;
}

std::string Tail(const std::string &text)
{
    if (text.size() <= kAccountBytes)
        return text;
    // For 6100 bytes this prints "[... 100 bytes before]" and the last 6000.
    return "[... " + std::to_string(text.size() - kAccountBytes) + " bytes before]" +
           text.substr(text.size() - kAccountBytes);
}

}  // namespace

std::ostream &operator<<(std::ostream &out, const ProgramExit &exit)
{
    out << exit.code << "\n" << exit.account;
    out << "\n--- its standard output" << (exit.out.empty() ? " (empty)\n" : ":\n") << Tail(exit.out);
    out << "\n--- its standard error" << (exit.err.empty() ? " (empty)\n" : ":\n") << Tail(exit.err);
    return out << "\n---";
}

StartedProgram::StartedProgram(std::wstring command, const wchar_t *directory)
    : command_(std::move(command)), out_path_(OutputPath(L"out")), err_path_(OutputPath(L"err"))
{
    // Both handles are this process's own copies and close when the constructor returns; the child
    // keeps its inherited ones.
    rv::CUniqueHandle out = InheritableOutput(out_path_);
    rv::CUniqueHandle err = InheritableOutput(err_path_);
    if (!out || !err) {
        start_failure_ = "its output files could not be made in the temporary folder: " + Win32Error(GetLastError());
        return;
    }
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out.Get();
    startup.hStdError = err.Get();
    PROCESS_INFORMATION info = {};
    // CreateProcessW may write into the command line it is given, so it gets a copy and command_
    // stays intact for the account.
    std::wstring line = command_;
    // Taken before the launch, so the reported time includes process creation.
    started_at_ = GetTickCount();
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, directory, &startup, &info)) {
        start_failure_ = "CreateProcessW failed: " + Win32Error(GetLastError());
        return;
    }
    CloseHandle(info.hThread);
    process_.Reset(info.hProcess);
}

StartedProgram::~StartedProgram()
{
    // The process must be gone before the deletions, or its open handles would keep the files in
    // existence.
    Kill();
    process_.Reset();
    DeleteFileW(out_path_.c_str());
    DeleteFileW(err_path_.c_str());
}

ProgramExit StartedProgram::Wait(DWORD timeout_ms)
{
    ProgramExit exit;
    exit.account = "command: " + Narrow(command_) + "\n";
    if (!process_) {
        exit.account += "it did not start: " + start_failure_;
        return exit;
    }
    const DWORD wait = WaitForSingleObject(process_.Get(), timeout_ms);
    // Unsigned subtraction stays right when the tick count wraps to 0 between start and now.
    const DWORD ran_ms = GetTickCount() - started_at_;
    if (wait == WAIT_OBJECT_0) {
        DWORD code = 0;
        if (GetExitCodeProcess(process_.Get(), &code)) {
            // A crash code such as 0xC0000005 becomes the negative int -1073741819 here, while the
            // account prints it unsigned and in hexadecimal.
            exit.code = static_cast<int>(code);
            exit.ended = true;
            char text[96];
            std::snprintf(text, sizeof text, "it ended after %lu ms with exit code %lu (0x%08lx)",
                          static_cast<unsigned long>(ran_ms), static_cast<unsigned long>(code),
                          static_cast<unsigned long>(code));
            exit.account += text;
        } else {
            exit.account += "it ended, but its exit code cannot be read: " + Win32Error(GetLastError());
        }
    } else if (wait == WAIT_TIMEOUT) {
        exit.account += "it was still running " + std::to_string(ran_ms) + " ms after its start (waited " +
                        std::to_string(timeout_ms) + " ms)";
    } else {
        exit.account += "waiting for it failed: " + Win32Error(GetLastError());
    }
    exit.out = ReadFileText(out_path_);
    exit.err = ReadFileText(err_path_);
    return exit;
}

void StartedProgram::Kill()
{
    // A wait of 0 ms only asks whether the process still runs, so one that has ended keeps its own
    // exit code.
    if (process_ && WaitForSingleObject(process_.Get(), 0) == WAIT_TIMEOUT) {
        TerminateProcess(process_.Get(), 99);
        // TerminateProcess returns before the process is gone; this wait, bounded to ten seconds,
        // lets its handles close.
        WaitForSingleObject(process_.Get(), 10000);
    }
}

ProgramExit RunProgram(const std::wstring &command, DWORD timeout_ms, const wchar_t *directory)
{
    StartedProgram program(command, directory);
    ProgramExit exit = program.Wait(timeout_ms);
    // The result was taken before the kill, so its code stays kNoExitCode and never shows the 99
    // that Kill sets.
    if (program.Started() && !exit.ended) {
        program.Kill();
        exit.account += "; killed";
    }
    return exit;
}

}  // namespace rvtest
