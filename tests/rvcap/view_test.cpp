// rvcap view as a user sees it: the window of a running rvcap, found on the desktop,
// paused and saved with its keys, and its pixels read back through the window's own
// device context and compared with the frame rvcap saved from the library's buffer.
// Runs on a virtual X display (see view_under_xvfb.sh).
#include <gtest/gtest.h>

#include <objbase.h>

#include <set>
#include <string>

#include "png_decode.h"
#include "rvcap_runner.h"
#include "support/paths.h"

namespace {

constexpr DWORD kPatienceMs = 60000;  // for a loaded machine; a pass takes a few seconds

struct ComApartment {
    ComApartment() { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    ~ComApartment() { CoUninitialize(); }
};

// rvcap view started as a user starts it, killed at the end if it is still running.
class ViewProcess {
public:
    ViewProcess(const std::wstring &out_dir)
    {
        const std::wstring sim = rvtest::BuildDir() + L"\\sim";
        std::wstring command = L"\"" + sim + L"\\rvcap.exe\" view 0 --format 640x480 --finger 1 --out \"" + out_dir + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, sim.c_str(), &startup, &info_))
            CloseHandle(info_.hThread);
        else
            info_ = {};
    }
    ~ViewProcess()
    {
        if (!info_.hProcess)
            return;
        if (WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT)
            TerminateProcess(info_.hProcess, 99);
        CloseHandle(info_.hProcess);
    }
    DWORD Id() const { return info_.dwProcessId; }
    HANDLE Process() const { return info_.hProcess; }

private:
    PROCESS_INFORMATION info_{};
};

HWND FindViewWindow(DWORD process)
{
    struct Search {
        DWORD process;
        HWND found;
    } search{process, nullptr};
    EnumWindows(
        [](HWND window, LPARAM param) -> BOOL {
            auto *s = reinterpret_cast<Search *>(param);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            wchar_t name[64] = {};
            GetClassNameW(window, name, 64);
            if (owner == s->process && std::wstring(name) == L"rvcapLiveView") {
                s->found = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::wstring Title(HWND window)
{
    wchar_t text[512] = {};
    GetWindowTextW(window, text, 512);
    return text;
}

// The frame number the title shows, 0 before the first.
int TitleFrame(HWND window)
{
    const std::wstring title = Title(window);
    const std::size_t at = title.find(L" - frame ");
    return at == std::wstring::npos ? 0 : _wtoi(title.c_str() + at + 9);
}

// Waits for CONDITION, checking every 50 ms, up to the test's patience.
template <typename Condition>
bool WaitFor(Condition condition)
{
    const ULONGLONG deadline = GetTickCount64() + kPatienceMs;
    while (!condition()) {
        if (GetTickCount64() > deadline)
            return false;
        Sleep(50);
    }
    return true;
}

// The client area as the window's device context holds it, one grey byte per pixel (the
// red channel; -1 where red, green and blue differ, which a grey frame never gives).
std::vector<int> WindowPixels(HWND window, int width, int height)
{
    std::vector<int> grey(static_cast<std::size_t>(width) * height, -1);
    HDC window_dc = GetDC(window);
    HDC memory = CreateCompatibleDC(window_dc);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void *bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ previous = SelectObject(memory, bitmap);
    if (BitBlt(memory, 0, 0, width, height, window_dc, 0, 0, SRCCOPY)) {
        const auto *pixels = static_cast<const BYTE *>(bits);
        for (std::size_t i = 0; i < grey.size(); ++i) {
            const BYTE b = pixels[4 * i], g = pixels[4 * i + 1], r = pixels[4 * i + 2];
            grey[i] = (r == g && g == b) ? r : -1;
        }
    }
    SelectObject(memory, previous);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(window, window_dc);
    return grey;
}

TEST(RvcapView, TheWindowShowsTheFrameTheLibraryHandedOutAndItsKeysReachTheReader)
{
    rvtest::ScratchDir scratch;
    rvtest::ReaderDescription readers(scratch, "[reader]\nserial = {" + std::to_string(GetCurrentProcessId()) +
                                                   "}\nfinger = 3c whorl\n");
    ViewProcess view(scratch.Path());
    ASSERT_NE(view.Process(), nullptr);

    HWND window = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (window = FindViewWindow(view.Id())) != nullptr; })) << "no view window";
    RECT client{};
    GetClientRect(window, &client);
    ASSERT_EQ(client.right, 640);
    ASSERT_EQ(client.bottom, 480);
    // The title counts frames; wait until a few have been shown.
    ASSERT_TRUE(WaitFor([&] { return TitleFrame(window) >= 5; })) << rvtest::NarrowUtf8(Title(window));
    EXPECT_NE(Title(window).find(L"fps, dropped "), std::wstring::npos);
    EXPECT_NE(Title(window).find(L"torn "), std::wstring::npos);

    PostMessageW(window, WM_CHAR, L' ', 0);
    ASSERT_TRUE(WaitFor([&] { return Title(window).find(L"paused") != std::wstring::npos; }));
    PostMessageW(window, WM_CHAR, L's', 0);
    const std::wstring saved = scratch.File(L"view-frame-0001.png");
    ComApartment com;
    rvtest::DecodedImage frame;
    ASSERT_TRUE(WaitFor([&] {
        frame = rvtest::DecodePng(saved);
        return frame.result == S_OK;
    })) << "no saved frame";
    ASSERT_TRUE(frame.is_gray8);
    ASSERT_EQ(frame.width, 640u);
    ASSERT_EQ(frame.height, 480u);
    // A finger, not a flat field: the comparison below would pass on a blank window too.
    std::set<BYTE> levels(frame.pixels.begin(), frame.pixels.end());
    EXPECT_GT(levels.size(), 64u);

    // The window shows the saved frame pixel for pixel once its drawing has reached the
    // display; until then it may still show an earlier one.
    std::vector<int> shown;
    std::size_t mismatched = 0;
    const bool same = WaitFor([&] {
        RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        shown = WindowPixels(window, 640, 480);
        mismatched = 0;
        for (std::size_t i = 0; i < shown.size(); ++i)
            mismatched += shown[i] != frame.pixels[i];
        return mismatched == 0;
    });
    EXPECT_TRUE(same) << mismatched << " of the window's pixels differ from the saved frame";


    // c clears the finger register: once the title has counted some frames past the key
    // (posted after it, so handled after it), the frame on the screen is the grey field.
    PostMessageW(window, WM_CHAR, L' ', 0);
    ASSERT_TRUE(WaitFor([&] { return Title(window).find(L"paused") == std::wstring::npos; }));
    PostMessageW(window, WM_CHAR, L'c', 0);
    const int cleared_at = TitleFrame(window);
    ASSERT_TRUE(WaitFor([&] { return TitleFrame(window) >= cleared_at + 15; })) << rvtest::NarrowUtf8(Title(window));
    PostMessageW(window, WM_CHAR, L' ', 0);
    PostMessageW(window, WM_CHAR, L's', 0);
    rvtest::DecodedImage grey;
    ASSERT_TRUE(WaitFor([&] {
        grey = rvtest::DecodePng(scratch.File(L"view-frame-0002.png"));
        return grey.result == S_OK;
    })) << "no second saved frame";
    ASSERT_TRUE(grey.is_gray8);
    std::size_t not_grey = 0;
    for (BYTE level : grey.pixels)
        not_grey += level != 0x80;
    EXPECT_LE(not_grey, 4u) << "beside the sequence numbers, the field is grey";

    PostMessageW(window, WM_CHAR, L'q', 0);
    ASSERT_EQ(WaitForSingleObject(view.Process(), kPatienceMs), WAIT_OBJECT_0);
    DWORD code = 1;
    GetExitCodeProcess(view.Process(), &code);
    EXPECT_EQ(code, 0u);
}

}  // namespace
