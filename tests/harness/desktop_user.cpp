// A program that uses the Wine prefix's desktop until it is told to end:
//   desktop_user READY GO
// It asks for the desktop window (the first program of a prefix to do so starts
// explorer.exe as the desktop's owner; without a display that owner makes no window of
// its own, and the program's desktop is all that counts), prints one line, creates the file READY and ends once the file GO
// exists, or after two minutes so that a broken harness test cannot keep it forever.
#include <windows.h>

#include <cstdio>

#include "common/unique_handle.h"

namespace {

constexpr DWORD kLongestHoldMs = 120000;
constexpr DWORD kPollMs = 50;

bool Exists(const wchar_t *path) { return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }

bool Create(const wchar_t *path)
{
    rv::CUniqueHandle file(CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    return static_cast<bool>(file);
}

}  // namespace

int wmain(int argc, wchar_t **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: desktop_user READY GO\n");
        return 2;
    }
    if (!GetDesktopWindow()) {
        std::fprintf(stderr, "desktop_user: no desktop window (error %lu)\n", GetLastError());
        return 1;
    }
    std::printf("desktop_user %lu has the desktop\n", GetCurrentProcessId());
    std::fflush(stdout);
    if (!Create(argv[1])) {
        std::fprintf(stderr, "desktop_user: cannot create %ls (error %lu)\n", argv[1], GetLastError());
        return 1;
    }
    const ULONGLONG started = GetTickCount64();
    int code = 3;
    // Messages are taken as they come, as any program with a desktop does.
    while (GetTickCount64() - started < kLongestHoldMs) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&message);
        if (Exists(argv[2])) {
            code = 0;
            break;
        }
        Sleep(kPollMs);
    }
    if (code != 0)
        std::fprintf(stderr, "desktop_user: %ls did not appear in %lu ms\n", argv[2], kLongestHoldMs);
    return code;
}
