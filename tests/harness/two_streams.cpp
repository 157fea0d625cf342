// Writes 200 numbered lines, taking turns between stdout and stderr, each line written
// through at once (no buffering): "out 1", "err 2", "out 3", ...
#include <windows.h>

#include <cstdio>

int main()
{
    const HANDLE streams[2] = {GetStdHandle(STD_OUTPUT_HANDLE), GetStdHandle(STD_ERROR_HANDLE)};
    for (int line = 1; line <= 200; ++line) {
        char text[32];
        const int which = (line + 1) % 2;
        const int length = std::snprintf(text, sizeof text, "%s %d\n", which == 0 ? "out" : "err", line);
        DWORD written = 0;
        if (!WriteFile(streams[which], text, static_cast<DWORD>(length), &written, nullptr) ||
            written != static_cast<DWORD>(length))
            return 1;
    }
    return 0;
}
