/*
 * Shows a stream of grey frames in a Win32 window and turns typed keys into actions. Offer and
 * SetStatus copy their data into members under mutex_ and then post a message without any payload;
 * the window's thread, inside Run, picks the message up through Procedure and Handle and reads the
 * newest state back under the same mutex. So drawing and title changes stay on the thread that
 * created the window, and that thread must call Run for anything to appear. mutex_ is not
 * recursive, so it is released before calling anything that locks it again.
 */
#include "live_view.h"

#include <cstring>

namespace rvcap {

namespace {

// Numbers from WM_APP up are left to applications, so these don't collide with system messages.
// Neither carries data: a handler that runs late still finds the latest state.
constexpr UINT kFrameArrived = WM_APP + 1;
constexpr UINT kStatusChanged = WM_APP + 2;

// Rounds a row up to a multiple of four bytes, as GDI expects: width 640 stays 640, width 641
// becomes 644.
std::size_t DibStride(int width) { return (static_cast<std::size_t>(width) + 3) & ~std::size_t{3}; }

// An 8-bit DIB with a grey palette: the Y plane is drawn as it is, one byte a pixel.
struct GreyBitmapInfo {
    // BITMAPINFO declares a single palette entry. This has the same layout with room for all 256,
    // so Paint can cast a pointer to it.
    BITMAPINFOHEADER header;
    RGBQUAD palette[256];
};

}  // namespace

LiveView::LiveView(int width, int height, const std::wstring &reader, KeyHandler on_key)
    : width_(width), height_(height), reader_(reader), on_key_(std::move(on_key)),
      shown_(DibStride(width) * static_cast<std::size_t>(height), 0x80)
{
    // shown_ starts as mid-grey (0x80), which is what Paint draws and Shown returns until the
    // first Offer.
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = &LiveView::Procedure;
    window_class.hInstance = instance;
    window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    window_class.lpszClassName = kClassName;
    RegisterClassExW(&window_class);  // a second view in one process finds it registered

    // The client area is the frame's size, so a frame is shown pixel for pixel until the
    // user resizes the window.
    RECT frame{0, 0, width, height};
    const DWORD style = WS_OVERLAPPEDWINDOW;
    // Grows the rectangle by the borders and title bar; left and top become negative, hence the
    // subtractions below.
    AdjustWindowRect(&frame, style, FALSE);
    window_ = CreateWindowExW(0, kClassName, reader_.c_str(), style, CW_USEDEFAULT, CW_USEDEFAULT,
                              frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr, instance, this);
}

LiveView::~LiveView()
{
    // WM_DESTROY clears window_, so a window the user has closed is not destroyed a second time.
    if (window_)
        DestroyWindow(window_);
}

void LiveView::Offer(const unsigned char *luma)
{
    {
        std::lock_guard lock(mutex_);
        // Leaving before the copy keeps the frozen frame in shown_, so Shown returns the picture
        // that was paused.
        if (paused_)
            return;
        // Source rows are width_ bytes apart and stored rows are stride bytes apart, so the plane
        // can't be copied in one block unless the width is a multiple of four.
        const std::size_t stride = DibStride(width_);
        for (int y = 0; y < height_; ++y)
            std::memcpy(&shown_[static_cast<std::size_t>(y) * stride], luma + static_cast<std::size_t>(y) * width_,
                        static_cast<std::size_t>(width_));
    }
    // Posted, not sent: the frame's thread doesn't wait for the window to draw.
    PostMessageW(window_, kFrameArrived, 0, 0);
}

void LiveView::SetStatus(const std::wstring &status)
{
    {
        std::lock_guard lock(mutex_);
        status_ = status;
    }
    PostMessageW(window_, kStatusChanged, 0, 0);
}

std::vector<unsigned char> LiveView::Shown() const
{
    std::lock_guard lock(mutex_);
    std::vector<unsigned char> plane(static_cast<std::size_t>(width_) * height_);
    // Drops the row padding again, giving rows of exactly width_ bytes as WriteGrayPng takes them.
    const std::size_t stride = DibStride(width_);
    for (int y = 0; y < height_; ++y)
        std::memcpy(&plane[static_cast<std::size_t>(y) * width_], &shown_[static_cast<std::size_t>(y) * stride],
                    static_cast<std::size_t>(width_));
    return plane;
}

bool LiveView::Paused() const
{
    std::lock_guard lock(mutex_);
    return paused_;
}

void LiveView::Run()
{
    if (!window_)
        return;
    ShowWindow(window_, SW_SHOWNORMAL);
    UpdateWindow(window_);
    MSG message;
    // GetMessageW gives 0 for the WM_QUIT posted on WM_DESTROY and -1 on an error; both end the
    // loop.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        // Turns key presses into the WM_CHAR messages Handle acts on; without it no key would
        // work.
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

void LiveView::Close() { PostMessageW(window_, WM_CLOSE, 0, 0); }

LRESULT CALLBACK LiveView::Procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_NCCREATE) {
        auto *create = reinterpret_cast<CREATESTRUCTW *>(lparam);
        // lpCreateParams is the `this` handed to CreateWindowExW. WM_NCCREATE itself still goes on
        // to DefWindowProcW below, whose result lets the creation continue.
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    // Until CreateWindowExW has returned (and after WM_DESTROY) the view has no window of
    // its own yet; those messages get the default handling.
    auto *view = reinterpret_cast<LiveView *>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!view || view->window_ != window)
        return DefWindowProcW(window, message, wparam, lparam);
    return view->Handle(message, wparam, lparam);
}

LRESULT LiveView::Handle(UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case kFrameArrived:
        // Marks the area without erasing it. Windows delivers WM_PAINT when the queue has nothing
        // more urgent, so frames that arrive quickly can share one paint.
        InvalidateRect(window_, nullptr, FALSE);
        return 0;
    case kStatusChanged:
        UpdateTitle();
        return 0;
    case WM_PAINT:
        Paint();
        return 0;
    case WM_ERASEBKGND:
        return 1;  // the frame covers the whole client area
    case WM_SIZE:
        // The picture is scaled to the client area, so a new size changes all of it, not just the
        // uncovered strip.
        InvalidateRect(window_, nullptr, FALSE);
        return 0;
    case WM_CHAR: {
        const wchar_t key = static_cast<wchar_t>(towlower(static_cast<wint_t>(wparam)));
        if (key == L'q' || key == 27) {
            PostMessageW(window_, WM_CLOSE, 0, 0);
        } else if (key == L' ' || key == L'p') {
            {
                // The lock ends with this block because UpdateTitle takes mutex_ itself.
                std::lock_guard lock(mutex_);
                paused_ = !paused_;
            }
            UpdateTitle();
        } else if (on_key_) {
            // Called without mutex_ held, so the handler may call Shown and Paused on the view.
            on_key_(key, *this);
        }
        return 0;
    }
    case WM_CLOSE:
        DestroyWindow(window_);
        return 0;
    case WM_DESTROY:
        // Cleared first, so the messages that follow WM_DESTROY get default handling in Procedure.
        window_ = nullptr;
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(window_, message, wparam, lparam);
    }
}

void LiveView::Paint()
{
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window_, &paint);
    RECT client;
    GetClientRect(window_, &client);
    GreyBitmapInfo info{};
    info.header.biSize = sizeof info.header;
    info.header.biWidth = width_;
    info.header.biHeight = -height_;  // top-down, as the frame's lines come
    info.header.biPlanes = 1;
    info.header.biBitCount = 8;
    info.header.biCompression = BI_RGB;
    info.header.biClrUsed = 256;
    // Entry i is the grey (i, i, i), so a luma byte used as a palette index shows as its own
    // brightness.
    for (int i = 0; i < 256; ++i)
        info.palette[i] = RGBQUAD{static_cast<BYTE>(i), static_cast<BYTE>(i), static_cast<BYTE>(i), 0};
    SetStretchBltMode(dc, COLORONCOLOR);
    {
        // Held while GDI reads shown_, so Offer can't replace rows halfway and mix two frames.
        std::lock_guard lock(mutex_);
        StretchDIBits(dc, 0, 0, client.right, client.bottom, 0, 0, width_, height_, shown_.data(),
                      reinterpret_cast<const BITMAPINFO *>(&info), DIB_RGB_COLORS, SRCCOPY);
    }
    EndPaint(window_, &paint);
}

void LiveView::UpdateTitle()
{
    std::wstring title = reader_;
    {
        std::lock_guard lock(mutex_);
        if (!status_.empty())
            title += L" - " + status_;
        if (paused_)
            title += L" - paused";
    }
    title += L"   [f] finger on  [c] finger off  [s] save PNG  [space] pause  [q] quit";
    SetWindowTextW(window_, title.c_str());
}

}  // namespace rvcap
