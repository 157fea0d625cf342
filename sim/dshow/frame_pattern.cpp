#include "dshow/frame_pattern.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "print/master_print.h"

namespace rvsim {

FramePattern::FramePattern(std::shared_ptr<Reader> reader, int width, int height, LONG size)
    : reader_(std::move(reader)), width_(width), stride_(((static_cast<std::size_t>(width) * 16 + 31) / 32) * 4),
      grey_(size > 0 ? static_cast<std::size_t>(size) : 0, 0x80)
{
    // Only whole lines are drawn; a size that ends inside a line keeps the rest grey.
    rows_ = std::min(std::abs(height), stride_ ? static_cast<int>(grey_.size() / stride_) : 0);
    for (std::size_t at = static_cast<std::size_t>(rows_) * stride_; at < grey_.size(); ++at)
        grey_[at] = 0;  // beyond the picture, as the size asks for padding
}

void FramePattern::Fill(BYTE *frame, bool touched, std::chrono::steady_clock::duration since_start) noexcept
{
    std::memcpy(frame, grey_.data(), grey_.size());
    const auto &placements = reader_->Description().placements;
    const double seconds = std::chrono::duration<double>(since_start).count();
    const print::Contact timed = print::ContactAt(placements, seconds);
    const double contact = touched ? 1.0 : timed.amount;
    const ReaderDescription &description = reader_->Description();
    const bool noisy_empty = description.impressions.noisy_empty;
    if (rows_ <= 0 || width_ <= 0 || (contact <= 0 && !noisy_empty)) {
        landed_ = false;
        return;
    }
    try {
        if (!renderer_)
            renderer_ = std::make_unique<print::ImpressionRenderer>(print::CachedMasterPrint(description.finger),
                                                                    description.impressions, width_, rows_);
        if (contact <= 0) {
            landed_ = false;
            renderer_->Lift();
            renderer_->RenderEmpty(frame, stride_, ++frames_);
            return;
        }
        // A new impression when the finger lands, or when the timeline moves on to its next
        // placement while the register kept the finger down.
        if (!landed_ || (timed.placement >= 0 && timed.placement != placement_ && !touched))
            renderer_->Begin(print::ImpressionFor(description.finger, description.impressions, reader_->NextImpression()));
        landed_ = true;
        if (timed.placement >= 0)
            placement_ = timed.placement;
        renderer_->Render(frame, stride_, contact, ++frames_);
    } catch (...) {
        renderer_.reset();  // no memory for the finger: this frame stays grey
        landed_ = false;
    }
}

void StampSequence(BYTE *frame, LONG size, std::uint32_t sequence)
{
    BYTE bytes[4] = {static_cast<BYTE>(sequence), static_cast<BYTE>(sequence >> 8), static_cast<BYTE>(sequence >> 16),
                     static_cast<BYTE>(sequence >> 24)};
    if (size < 4)
        return;
    std::memcpy(frame, bytes, 4);
    std::memcpy(frame + size - 4, bytes, 4);
}

std::uint32_t SequenceOf(const BYTE *frame)
{
    return static_cast<std::uint32_t>(frame[0]) | static_cast<std::uint32_t>(frame[1]) << 8 |
           static_cast<std::uint32_t>(frame[2]) << 16 | static_cast<std::uint32_t>(frame[3]) << 24;
}

}  // namespace rvsim
