#include "progress_line.h"

#include <cstdio>

namespace rvcap {

ProgressLine::ProgressLine(std::uint64_t total)
    : total_(total),
      interactive_(GetFileType(GetStdHandle(STD_OUTPUT_HANDLE)) == FILE_TYPE_CHAR),
      started_ms_(GetTickCount64())
{
}

void ProgressLine::Update(const FrameSequence &sequence)
{
    ULONGLONG now = GetTickCount64();
    if (interactive_ || now - printed_ms_ >= 1000) {
        printed_ms_ = now;
        Print(sequence, false);
    }
}

void ProgressLine::Finish(const FrameSequence &sequence) { Print(sequence, true); }

void ProgressLine::Print(const FrameSequence &sequence, bool final)
{
    double seconds = static_cast<double>(GetTickCount64() - started_ms_) / 1000.0;
    double fps = seconds > 0 ? static_cast<double>(sequence.Frames()) / seconds : 0.0;
    std::printf("%sframes %llu/%llu  %.1f fps  dropped %llu  torn %llu", interactive_ ? "\r" : "",
                static_cast<unsigned long long>(sequence.Frames()), static_cast<unsigned long long>(total_),
                fps, static_cast<unsigned long long>(sequence.Dropped()),
                static_cast<unsigned long long>(sequence.Torn()));
    if (sequence.OutOfOrder() != 0)
        std::printf("  out of order %llu", static_cast<unsigned long long>(sequence.OutOfOrder()));
    if (final || !interactive_)
        std::printf("\n");
    std::fflush(stdout);
}

}  // namespace rvcap
