/*
 * Leaves the exit code as a line of text in the file the environment names, and gives up silently
 * if that file cannot be created.
 */
#include "support/finished_mark.h"

#include <windows.h>

#include <cstdio>

#include "common/unique_handle.h"

namespace rvtest {

void MarkFinished(int exit_code)
{
    wchar_t path[MAX_PATH] = {};
    const DWORD n = GetEnvironmentVariableW(L"RVTEST_FINISHED_MARK", path, MAX_PATH);
    // A result of MAX_PATH or more is the size needed, meaning the path did not fit.
    if (n == 0 || n >= MAX_PATH)
        return;
    SetEnvironmentVariableW(L"RVTEST_FINISHED_MARK", nullptr);
    rv::CUniqueHandle file(CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return;
    char text[16];
    const int length = std::snprintf(text, sizeof text, "%d\n", exit_code);
    DWORD written = 0;
    WriteFile(file.Get(), text, static_cast<DWORD>(length), &written, nullptr);
}

}  // namespace rvtest
