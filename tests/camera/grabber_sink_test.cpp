// The grabber's callback alone, over a frame sink that records what reaches it: no camera,
// no graph.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "camera/grabber_sink.h"

namespace {

class RecordedFrames final : public rv::IFrameSink {
public:
    void FrameReceived(const BYTE *data, LONG length) override { received.emplace_back(data, length); }
    std::vector<std::pair<const BYTE *, LONG>> received;
};

// The sink with the one reference Create gives, dropped at the end of the test.
class SinkUnderTest {
public:
    explicit SinkUnderTest(rv::IFrameSink *frames) : sink(rv::CGrabberSink::Create(frames)) {}
    ~SinkUnderTest()
    {
        if (sink)
            sink->Release();
    }
    SinkUnderTest(const SinkUnderTest &) = delete;
    SinkUnderTest &operator=(const SinkUnderTest &) = delete;
    rv::CGrabberSink *sink;
};

}  // namespace

TEST(GrabberSink, QueryInterfaceResults)
{
    RecordedFrames frames;
    rv::CGrabberSink *sink = rv::CGrabberSink::Create(&frames);
    ASSERT_NE(sink, nullptr);

    EXPECT_EQ(sink->QueryInterface(IID_IUnknown, nullptr), E_POINTER);

    void *out = reinterpret_cast<void *>(0x1);
    EXPECT_EQ(sink->QueryInterface(IID_IBaseFilter, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);

    for (const IID *iid : {&IID_IUnknown, &IID_ISampleGrabberCB}) {
        out = nullptr;
        ASSERT_EQ(sink->QueryInterface(*iid, &out), S_OK);
        EXPECT_EQ(out, static_cast<void *>(static_cast<ISampleGrabberCB *>(sink)));
        EXPECT_EQ(sink->Release(), 1u);  // the reference QueryInterface added
    }
    EXPECT_EQ(sink->Release(), 0u);  // destroys it
}

// Every buffer the grabber hands over reaches the frames as it is, whatever its length
// (judging it is the queue's job), and the streaming thread always hears S_OK; a null
// sample carries nothing. After Detach nothing reaches them any more.
TEST(GrabberSink, DeliversEveryBufferUntilDetached)
{
    RecordedFrames frames;
    SinkUnderTest under(&frames);
    ASSERT_NE(under.sink, nullptr);
    BYTE sample[16] = {};
    const std::vector<std::pair<const BYTE *, LONG>> delivered{
        {sample, 16}, {sample, 0}, {sample, -1}, {nullptr, 16}};
    for (const auto &[data, length] : delivered)
        EXPECT_EQ(under.sink->BufferCB(0, const_cast<BYTE *>(data), length), S_OK);
    EXPECT_EQ(under.sink->SampleCB(0, nullptr), S_OK);
    EXPECT_EQ(frames.received, delivered);

    under.sink->Detach();
    EXPECT_EQ(under.sink->BufferCB(0, sample, 16), S_OK);
    EXPECT_EQ(frames.received, delivered);
}
