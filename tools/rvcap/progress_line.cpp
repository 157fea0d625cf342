#include "progress_line.h"

#include <cstdio>

namespace rvcap {

ProgressLine::ProgressLine(std::uint64_t total)
    : total_(total),
      interactive_(GetFileType(GetStdHandle(STD_OUTPUT_HANDLE)) == FILE_TYPE_CHAR),
      started_ms_(GetTickCount64()),
      last_frame_ms_(started_ms_)
{
}

void ProgressLine::Update(const FrameSequence &sequence)
{
    ULONGLONG now = GetTickCount64();
    last_frame_ms_ = now;
    if (sequence.Frames() >= total_)
        return;   // the last frame is Finish's to print
    if (interactive_ || now - printed_ms_ >= 1000) {
        printed_ms_ = now;
        Print(sequence, false);
    }
}

void ProgressLine::Finish(const FrameSequence &sequence) { Print(sequence, true); }

void ProgressLine::Print(const FrameSequence &sequence, bool final)
{
    // Frames per second since the stream started, up to the last frame taken: what the
    // host received, the stream's start-up included.
    double seconds = static_cast<double>(last_frame_ms_ - started_ms_) / 1000.0;
    double fps = seconds > 0 ? static_cast<double>(sequence.Frames()) / seconds : 0.0;
    std::printf("%sframes %llu/%llu  %.1f fps  dropped %llu  torn %llu", interactive_ ? "\r" : "",
                static_cast<unsigned long long>(sequence.Frames()), static_cast<unsigned long long>(total_),
                fps, static_cast<unsigned long long>(sequence.Dropped()),
                static_cast<unsigned long long>(sequence.Torn()));
    if (sequence.OutOfOrder() != 0)
        std::printf("  out of order %llu", static_cast<unsigned long long>(sequence.OutOfOrder()));
    if (final || !interactive_)
        std::printf("\n");
    else
        std::printf("   ");   // covers what a longer line before left behind
    std::fflush(stdout);
}

}  // namespace rvcap
