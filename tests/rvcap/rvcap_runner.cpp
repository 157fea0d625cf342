/*
 * Runs rvcap.exe as a child process for the tests and hands back its exit code, timing and output,
 * with the file, text and environment helpers those tests share. A test makes a ScratchDir first,
 * then a ReaderDescription that sets RVSIM_READERS, and then calls RunRvcap, whose child inherits
 * that variable. The variable belongs to the whole process, so one description is in force at a
 * time. Paths stay UTF-16 for Windows calls and turn into UTF-8 where they become arguments or are
 * compared with output.
 */
#include "rvcap_runner.h"

#include <cstdio>

#include "support/paths.h"
#include "support/program_run.h"

namespace rvtest {

// A file that cannot be opened and an empty file both give an empty string, so callers check the
// size or the content.
std::string ReadWholeFile(const std::wstring &path)
{
    std::string bytes;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return bytes;
    char chunk[65536];
    DWORD read = 0;
    // ReadFile reports the end of the file as success with zero bytes, so the count has to end the
    // loop too.
    while (ReadFile(file, chunk, sizeof chunk, &read, nullptr) && read > 0)
        bytes.append(chunk, read);
    CloseHandle(file);
    return bytes;
}

bool WriteWholeFile(const std::wstring &path, const std::string &bytes)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    return ok && written == bytes.size();
}

namespace {

// Works depth first, because RemoveDirectoryW takes only an empty folder. A folder that does not
// exist is passed over quietly, which the ScratchDir constructor relies on.
void RemoveTree(const std::wstring &dir)
{
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((dir + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = found.cFileName;
            // Following these two entries would recurse into the same folder or climb out of it.
            if (name == L"." || name == L"..")
                continue;
            std::wstring path = dir + L"\\" + name;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTree(path);
            else
                DeleteFileW(path.c_str());
        } while (FindNextFileW(search, &found));
        // The search handle keeps the folder in use, so it is closed before the folder is removed.
        FindClose(search);
    }
    RemoveDirectoryW(dir.c_str());
}

// rvcap writes text as Windows programs do, lines ended by CR LF; tests compare lines.
std::string WithoutCarriageReturns(std::string text)
{
    std::string lines;
    for (char c : text)
        if (c != '\r')
            lines += c;
    return lines;
}

std::wstring QuoteArgument(const std::wstring &arg)
{
    // An empty argument is quoted as well; bare, it would vanish from the command line.
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos)
        return arg;
    std::wstring quoted = L"\"";
    for (wchar_t c : arg) {
        if (c == L'"')
            quoted += L'\\';
        quoted += c;
    }
    return quoted + L"\"";
}

}  // namespace

std::wstring WidenUtf8(const std::string &text)
{
    if (text.empty())
        return {};
    // The first call only measures. The explicit length keeps a terminator out of the count, and a
    // length of zero would be an error, hence the early return above.
    int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
    return wide;
}

std::string NarrowUtf8(const std::wstring &text)
{
    if (text.empty())
        return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(), n, nullptr, nullptr);
    return narrow;
}

ScratchDir::ScratchDir()
{
    // Process id and counter together keep folders apart, both between test processes and within
    // one.
    static LONG counter = 0;
    wchar_t name[64];
    swprintf(name, 64, L"\\rvcap-test-%lu-%ld", GetCurrentProcessId(), InterlockedIncrement(&counter));
    path_ = BuildDir() + L"\\tests" + name;
    // Process ids are reused, so an earlier process may have left a folder of this name.
    RemoveTree(path_);
    CreateDirectoryW(path_.c_str(), nullptr);
}

ScratchDir::~ScratchDir() { RemoveTree(path_); }

std::string ScratchDir::FileUtf8(const std::wstring &name) const { return NarrowUtf8(File(name)); }

ReaderDescription::ReaderDescription(const ScratchDir &scratch, const std::string &description)
{
    std::wstring path = scratch.File(L"readers.ini");
    WriteWholeFile(path, description);
    SetEnvironmentVariableW(L"RVSIM_READERS", path.c_str());
}

ReaderDescription::ReaderDescription(const std::wstring &file) { SetEnvironmentVariableW(L"RVSIM_READERS", file.c_str()); }

// A null value deletes the variable; a value it had before is not restored.
ReaderDescription::~ReaderDescription() { SetEnvironmentVariableW(L"RVSIM_READERS", nullptr); }

std::string TestSerial(char reader)
{
    char serial[32];
    // Process 4660 and reader 'A' give "{00001234A}".
    std::snprintf(serial, sizeof serial, "{%08lX%c}", GetCurrentProcessId(), reader);
    return serial;
}

std::string DescribeRun(const RvcapRun &run)
{
    return "exit " + std::to_string(run.exit_code) + "\n" + run.account + "\n--- stdout\n" + run.out + "--- stderr\n" +
           run.err;
}

RvcapRun RunRvcap(const std::vector<std::string> &args, DWORD timeout_ms)
{
    const std::wstring sim_dir = BuildDir() + L"\\sim";
    std::wstring command = QuoteArgument(sim_dir + L"\\rvcap.exe");
    for (const auto &arg : args)
        command += L" " + QuoteArgument(WidenUtf8(arg));

    const DWORD started = GetTickCount();
    ProgramExit exit = RunProgram(command, timeout_ms, sim_dir.c_str());
    RvcapRun run;
    // Unsigned subtraction stays right when the tick count wraps between the two readings.
    run.elapsed_ms = GetTickCount() - started;
    run.exit_code = exit.code;
    run.out = WithoutCarriageReturns(std::move(exit.out));
    run.err = WithoutCarriageReturns(std::move(exit.err));
    run.account = std::move(exit.account);
    return run;
}

}  // namespace rvtest
