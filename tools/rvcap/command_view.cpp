// rvcap view READER [--format WxH] [--buffers N] [--out DIR] [--finger VALUE]: a live
// window onto a reader, through nothing but the library's exports.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "arguments.h"
#include "capture.h"
#include "commands.h"
#include "failures.h"
#include "files.h"
#include "frame_sequence.h"
#include "live_view.h"
#include "numbers.h"
#include "png_writer.h"
#include "reader_selection.h"
#include "reader_session.h"
#include "text.h"

namespace rvcap {
namespace {

// Shows a reader's frames live in a window while a second thread takes them from the library.
// RunView opens the reader, starts the stream, builds the window and then runs it on the calling
// thread; FramePump's thread fetches each frame, counts it, passes its Y plane to the view and
// gives the buffer back. The two threads meet in the LiveView and in two atomic flags. Shutdown
// has a fixed order: the pump's thread is joined first, then the stream stops, then the reader
// closes.
constexpr unsigned kFrameWaitMs = 200;  // how soon the frame thread sees a quit
constexpr ULONGLONG kStatusEveryMs = 500;

// Converts UTF-8 to UTF-16 in two calls, the first just to learn the length.
std::wstring Wide(const std::string &utf8)
{
    // The length -1 makes the count include the terminating null: "abc" needs 4.
    const int needed = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
    // When the conversion fails the string still gets one character, so that pop_back below has
    // something to remove and the result is empty.
    std::wstring wide(needed > 0 ? static_cast<std::size_t>(needed) : 1, L'\0');
    if (needed > 0)
        MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, wide.data(), needed);
    // Drops the terminating null that was converted along with the text.
    wide.pop_back();
    return wide;
}

// Takes frames on a thread of its own (camera_get_image waits), counts what their sequence
// numbers say, and hands each Y plane to the window.
class FramePump {
public:
    // The thread starts inside this constructor, so camera, format and view must be ready
    // beforehand, and the view must outlive the pump.
    FramePump(camera *cam, const camera_format &format, LiveView &view)
        : cam_(cam), format_(format), view_(view), thread_([this] { Run(); })
    {
    }
    ~FramePump()
    {
        // Set before the join, which would otherwise wait for as long as the stream lasts. A
        // thread blocked on a frame sees the flag once its wait of at most 200 ms is over.
        quit_ = true;
        thread_.join();
    }
    FramePump(const FramePump &) = delete;
    FramePump &operator=(const FramePump &) = delete;

    // Set once the stream has ended (the reader was lost): the window says so.
    bool Ended() const { return ended_; }

private:
    void Run()
    {
        // Its dropped and torn totals run over the whole stream, whereas the frame count for the
        // rate starts again with each status.
        FrameSequence sequence;
        ULONGLONG window_start = GetTickCount64();
        std::uint64_t window_frames = 0;
        double fps = 0;
        while (!quit_) {
            void *buffer = nullptr;
            // A positive result is the frame's length in bytes. A timeout is no error: it falls
            // through to the status below, so the title goes on being updated when no frames come.
            const int result = camera_get_image(cam_, kFrameWaitMs, &buffer);
            if (result > 0 && buffer) {
                const auto *bytes = static_cast<const unsigned char *>(buffer);
                sequence.Add(bytes, static_cast<std::size_t>(result));
                // The luma conversion goes by width and height and not by length, so a frame of
                // another length is not shown. It still counts in the sequence and in the rate.
                if (result == static_cast<int>(format_.image_size))
                    view_.Offer(LumaOfYuy2(bytes, static_cast<int>(format_.width), static_cast<int>(format_.height)).data());
                // Given back after the last use of bytes, since the library may then fill the
                // buffer again. Keeping it would use up the few buffers the stream has.
                camera_put_image(cam_, buffer);
                ++window_frames;
            } else if (result != CAMERA_IMAGE_TIMEOUT) {
                // Any result that is neither a frame nor a timeout ends the thread. The window is
                // not closed from here, so the message stays for the user to read.
                ended_ = true;
                view_.SetStatus(L"the stream ended (the reader was lost)");
                return;
            }
            const ULONGLONG now = GetTickCount64();
            if (now - window_start >= kStatusEveryMs) {
                // Divides by the time really elapsed, not by the nominal 500 ms: 15 frames in 516
                // ms give 29.1 fps.
                fps = window_frames * 1000.0 / static_cast<double>(now - window_start);
                window_start = now;
                window_frames = 0;
                wchar_t status[160];
                swprintf(status, sizeof status / sizeof status[0], L"frame %u, %.1f fps, dropped %llu, torn %llu",
                         sequence.Last(), fps, static_cast<unsigned long long>(sequence.Dropped()),
                         static_cast<unsigned long long>(sequence.Torn()));
                view_.SetStatus(status);
            }
        }
    }

    camera *cam_;
    camera_format format_;
    LiveView &view_;
    std::atomic<bool> quit_{false};
    std::atomic<bool> ended_{false};
    // Must stay the last member: members are built in the order they are declared, and Run uses
    // the flags and the view as soon as the thread starts.
    std::thread thread_;
};

int RunView(const std::vector<std::string> &words)
{
    Arguments args("view", words, {{"format", true}, {"buffers", true}, {"out", true}, {"finger", true}});
    args.RequirePositional(1, 1);
    int width = 0, height = 0;
    if (auto format = args.Value("format"))
        if (!ParseSize(*format, width, height))
            args.Misuse("--format needs WIDTHxHEIGHT, such as 640x480, not \"" + *format + "\"");
    const unsigned buffers = static_cast<unsigned>(args.Decimal("buffers", 4, 1, 64));
    const std::string out_dir = args.Value("out").value_or(".");

    ComApartment apartment;
    LibraryUser user;
    camera *cam = FindReader(args.Positional()[0]);
    const std::string name = DescribeReader(cam);
    std::printf("reader %s\n", name.c_str());
    OpenReader reader(cam);
    const camera_format format = ChooseFrameSize(cam, width, height);
    // The default of 0 is not used, because the option is known to be present. The register is
    // written before the stream is created.
    if (args.Has("finger"))
        CheckXu(camera_xu_set_finger(cam, static_cast<int>(args.Hex("finger", 0, 0xFF))));
    Stream stream(cam, buffers);

    // Captured by reference and raised before each write, so the first file is number 1 and a
    // failed save uses up its number.
    unsigned saved = 0;
    LiveView view(static_cast<int>(format.width), static_cast<int>(format.height), Wide("rvcap view: " + name),
                  [&](wchar_t key, const LiveView &shown) {
                      // The keys that reach the reader; a failure is told, and the view goes on.
                      try {
                          if (key == L'f' || key == L'c') {
                              CheckXu(camera_xu_set_finger(cam, key == L'f' ? 1 : 0));
                              std::printf("finger register %s\n", key == L'f' ? "set" : "cleared");
                          } else if (key == L's') {
                              EnsureDirectory(out_dir);
                              const std::string path = JoinPath(out_dir, "view-" + NumberedFrameName(++saved));
                              WriteGrayPng(path, shown.Shown().data(), static_cast<int>(format.width),
                                           static_cast<int>(format.height));
                              std::printf("saved %s\n", FullPath(path).c_str());
                          }
                      } catch (const Failure &failure) {
                          std::fprintf(stderr, "rvcap: %s\n", failure.Sentence().c_str());
                      }
                      std::fflush(stdout);
                  });
    // Checked before the pump exists, so no thread has to be stopped when there is no window.
    if (!view.Window())
        Fail(Exit::kInternal, "the window could not be created");
    // Flushed now because view.Run holds this thread until the window is done, and piped output
    // would otherwise show the reader's name only at the end.
    std::fflush(stdout);
    {
        // The inner block is there for the pump's destructor: it joins the thread before
        // stream.Stop, so no camera_get_image call is under way when the stream stops.
        FramePump pump(cam, format, view);
        view.Run();
    }
    stream.Stop();
    return 0;
}

}  // namespace

const Command kViewCommand = {
    "view",
    "show a reader's live frames in a window",
    "usage: rvcap view READER [--format WxH] [--buffers N] [--out DIR] [--finger VALUE]\n"
    "\n"
    "Opens the reader and shows its frames' Y plane in a window, scaled to the window; the\n"
    "title gives the frame number, frames per second and the frames dropped and torn.\n"
    "Keys: f sets the finger register, c clears it, s saves the frame on the screen as\n"
    "DIR/view-frame-NNNN.png, space pauses the picture (frames are still taken), q or Esc\n"
    "quits.\n"
    "\n"
    "  --format WxH     frame size (default: the largest the reader offers)\n"
    "  --buffers N      frame buffers the library streams into (default 4)\n"
    "  --out DIR        folder for saved frames (default: here)\n"
    "  --finger VALUE   write VALUE (hexadecimal) to the finger register first\n",
    RunView,
};

}  // namespace rvcap
