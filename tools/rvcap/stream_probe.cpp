/*
 * Streams from an open reader and gathers timing and picture statistics until a limit is reached
 * or a step fails. MeasureStream borrows one frame at a time through LentFrame, notes its arrival,
 * passes it to Accounting and then to the caller's sink. Failures are caught and end up as a
 * sentence in the result, next to the figures gathered so far.
 */
#include "stream_probe.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "failures.h"
#include "frame_rate.h"
#include "reader_session.h"
#include "stopwatch.h"

namespace rvcap {
namespace {

// Long enough for a reader at a few frames per second.
constexpr unsigned kFrameTimeoutMs = 2000;
constexpr unsigned kBuffers = 4;

bool AllOneValue(const unsigned char *bytes, int length)
{
    for (int i = 1; i < length; ++i)
        if (bytes[i] != bytes[0])
            return false;
    return length > 0;
}

// A frame as camera_get_image lends it, of whatever length, given back at the end of the
// scope.
class LentFrame {
public:
    // Only a positive result is a lent frame; the destructor gives back nothing after a timeout or
    // an error.
    LentFrame(camera *cam, unsigned timeout_ms) : cam_(cam), result_(camera_get_image(cam, timeout_ms, &buffer_)) {}
    ~LentFrame()
    {
        if (result_ > 0)
            camera_put_image(cam_, buffer_);
    }
    // A copy would give the same buffer back twice.
    LentFrame(const LentFrame &) = delete;
    LentFrame &operator=(const LentFrame &) = delete;
    int Result() const { return result_; }
    const unsigned char *Bytes() const { return static_cast<const unsigned char *>(buffer_); }

private:
    camera *cam_;
    // Has to stay declared before result_: members are initialised in this order, and the call
    // that sets result_ fills buffer_. The other way round, the nullptr would overwrite the
    // frame's address.
    void *buffer_ = nullptr;
    int result_;
};

class Accounting {
public:
    explicit Accounting(StreamMeasure &measure) : measure_(measure) {}

    void Add(const unsigned char *bytes, int length)
    {
        ++measure_.frames;
        if (length != measure_.expected_length) {
            ++measure_.wrong_length;
            measure_.a_wrong_length = length;
        }
        if (AllOneValue(bytes, length)) {
            ++measure_.one_value;
            measure_.a_one_value = bytes[0];
        }
        if (!previous_.empty()) {
            // The sizes are compared first because std::equal reads as many bytes as previous_
            // holds.
            if (previous_.size() == static_cast<size_t>(length) &&
                std::equal(previous_.begin(), previous_.end(), bytes))
                ++measure_.repeated;
            // Y bytes are the even ones of YUY2.
            const size_t common = std::min(previous_.size(), static_cast<size_t>(length));
            double sum = 0;
            for (size_t i = 0; i < common; i += 2)
                sum += std::abs(static_cast<int>(bytes[i]) - static_cast<int>(previous_[i]));
            // Divides by the number of even positions: 10 128 20 128 after 14 128 20 128 gives 4
            // over 2 samples, a change of 2.
            change_sum_ += common ? sum / static_cast<double>((common + 1) / 2) : 0;
            // The first frame has nothing to be compared with, so N frames give N - 1 changes.
            measure_.mean_change = change_sum_ / static_cast<double>(measure_.frames - 1);
        }
        // A copy is needed, as the library takes the frame's buffer back before the next one is
        // fetched.
        previous_.assign(bytes, bytes + length);
    }

private:
    StreamMeasure &measure_;
    std::vector<unsigned char> previous_;
    double change_sum_ = 0;
};

}  // namespace

StreamMeasure MeasureStream(camera *cam, const camera_format &format, const StreamLimit &limit, const FrameSink &sink)
{
    StreamMeasure measure;
    measure.expected_length = format.image_size;
    Accounting accounting(measure);
    try {
        Stopwatch since_start;
        Stream stream(cam, kBuffers);
        Stopwatch since_first;
        std::vector<double> arrivals;
        for (;;) {
            LentFrame frame(cam, kFrameTimeoutMs);
            if (frame.Result() <= 0) {
                // Caught here rather than by the outer handler, so that Stop and the steady
                // interval still follow for the frames that did arrive.
                try {
                    CheckFrame(frame.Result(), kFrameTimeoutMs, format.image_size);
                } catch (const Failure &failure) {
                    measure.failure = failure.Sentence();
                }
                break;
            }
            if (measure.frames == 0) {
                measure.first_frame_ms = since_start.Milliseconds();
                // Arrival times count from the first frame, which keeps the start-up delay out of
                // span_ms and the rates.
                since_first.Restart();
            }
            measure.span_ms = since_first.Milliseconds();
            arrivals.push_back(measure.span_ms);
            accounting.Add(frame.Bytes(), frame.Result());
            if (sink)
                sink(frame.Bytes(), frame.Result());
            // Whichever limit is met first ends the stream, and time is checked only when a frame
            // arrives. With both at 0 it runs until a frame fails.
            if ((limit.frames != 0 && measure.frames >= limit.frames) ||
                (limit.seconds > 0 && measure.span_ms >= 1000.0 * limit.seconds))
                break;
        }
        stream.Stop();
        measure.steady_interval_ms = SteadyFrameInterval(arrivals);
    } catch (const Failure &failure) {
        // A failure while stopping does not replace the sentence of the one that ended the stream.
        if (measure.failure.empty())
            measure.failure = failure.Sentence();
    }
    return measure;
}

}  // namespace rvcap
