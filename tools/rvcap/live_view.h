#pragma once
// The window of "rvcap view": the latest frame's Y plane drawn scaled to the client area
// with GDI, a title that says how the stream goes, and the keys a user presses. It knows
// nothing of the library: the command feeds it frames and answers its keys.
#include <windows.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace rvcap {

class LiveView {
public:
    // Keys the command acts on, as typed (lower case), with the view they were typed in;
    // the window handles pause and quit itself.
    using KeyHandler = std::function<void(wchar_t key, const LiveView &view)>;

    LiveView(int width, int height, const std::wstring &reader, KeyHandler on_key);
    ~LiveView();
    LiveView(const LiveView &) = delete;
    LiveView &operator=(const LiveView &) = delete;

    HWND Window() const { return window_; }

    // From any thread: a new frame's Y plane (width x height bytes). Ignored while paused.
    void Offer(const unsigned char *luma);
    // From any thread: the status the title shows after the reader's name.
    void SetStatus(const std::wstring &status);
    // The Y plane on the screen now.
    std::vector<unsigned char> Shown() const;
    bool Paused() const;

    // Runs the window until it is closed (or q / Esc); returns then.
    void Run();
    // From any thread: closes the window.
    void Close();

    static constexpr const wchar_t *kClassName = L"rvcapLiveView";

private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT Handle(UINT message, WPARAM wparam, LPARAM lparam);
    void Paint();
    void UpdateTitle();

    int width_, height_;
    std::wstring reader_;
    KeyHandler on_key_;
    HWND window_ = nullptr;
    mutable std::mutex mutex_;
    std::vector<unsigned char> shown_;  // rows padded to four bytes, as a DIB wants them
    std::wstring status_;
    bool paused_ = false;
};

}  // namespace rvcap
