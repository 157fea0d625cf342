// Every test program, and every program a test starts, runs with its Linux address space laid
// out without randomisation: Wine here comes without its preloader, and a randomised heap
// now and then lands on the page Wine maps for the shared user data, which ends the program
// with exit code 1 before its main, printing nothing.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/child_process.h"

namespace {

constexpr unsigned long kAddrNoRandomize = 0x0040000;   // the Linux personality flag

std::string ReadWhole(const std::string &path)
{
    std::string text;
    if (std::FILE *file = std::fopen(path.c_str(), "rb")) {
        char chunk[4096];
        for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;)
            text.append(chunk, n);
        std::fclose(file);
    }
    return text;
}

// The personalities of the Linux processes whose environment holds ENTRY ("NAME=VALUE").
// Files are opened by the Wine server, so /proc/self would be the server: a process is
// found by its environment instead.
std::vector<unsigned long> PersonalitiesOfProcessesWith(const std::string &entry)
{
    std::vector<unsigned long> found;
    WIN32_FIND_DATAA data = {};
    HANDLE search = FindFirstFileA("Z:\\proc\\*", &data);
    if (search == INVALID_HANDLE_VALUE)
        return found;
    do {
        const std::string pid = data.cFileName;
        if (pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const std::string environment = '\0' + ReadWhole("Z:\\proc\\" + pid + "\\environ");
        if (environment.find('\0' + entry + '\0') == std::string::npos)
            continue;
        unsigned long personality = 0;
        if (std::sscanf(ReadWhole("Z:\\proc\\" + pid + "\\personality").c_str(), "%lx", &personality) == 1)
            found.push_back(personality);
    } while (FindNextFileA(search, &data));
    FindClose(search);
    return found;
}

// The launcher gives every program a variable of its own run; the children inherit it.
std::string RunEntry()
{
    char value[MAX_PATH] = {};
    const DWORD n = GetEnvironmentVariableA("RVTEST_FINISHED_MARK", value, MAX_PATH);
    return n > 0 && n < MAX_PATH ? std::string("RVTEST_FINISHED_MARK=") + value : std::string();
}

// Exit 0 when every process of this run, this child included, runs without randomisation.
RVTEST_CHILD(layout_fixed)
{
    const std::vector<unsigned long> personalities = PersonalitiesOfProcessesWith(RunEntry());
    if (personalities.size() < 2)
        return 2;
    for (unsigned long personality : personalities) {
        if (!(personality & kAddrNoRandomize))
            return 1;
    }
    return 0;
}

}  // namespace

TEST(ProcessLayout, TestProgramAndItsChildrenRunWithoutAddressRandomisation)
{
    const std::string entry = RunEntry();
    ASSERT_FALSE(entry.empty()) << "not started by the test launcher";
    const std::vector<unsigned long> personalities = PersonalitiesOfProcessesWith(entry);
    ASSERT_EQ(personalities.size(), 1u) << "processes of this run found in /proc";
    EXPECT_NE(personalities[0] & kAddrNoRandomize, 0u) << "personality 0x" << std::hex << personalities[0];
    EXPECT_EQ(rvtest::RunChild("layout_fixed"), 0);
}
