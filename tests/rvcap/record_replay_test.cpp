// rvcap record and the simulator's replay: a simulated reader recorded, its description
// replayed, and every recorded property read back through the library; frames checked by
// the test's own YUV4MPEG2 reader.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <sstream>

#include "rvcap_runner.h"
#include "y4m_read.h"

namespace {

using rvtest::DescribeRun;
using rvtest::ReaderDescription;
using rvtest::RunRvcap;
using rvtest::RvcapRun;
using rvtest::ScratchDir;
using rvtest::TestSerial;

std::uint32_t Le32(const std::string &bytes, size_t at)
{
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3])) << 24;
}

rvtest::Y4mFile ReadFrames(const std::wstring &path)
{
    rvtest::Y4mFile file;
    std::string why;
    EXPECT_TRUE(rvtest::ReadY4m422(rvtest::ReadWholeFile(path), file, why)) << rvtest::NarrowUtf8(path) << ": " << why;
    return file;
}

// The lines of a description that say what the reader is (not what was measured).
std::string IdentityLines(const std::string &description)
{
    std::istringstream lines(description);
    std::string kept;
    for (std::string line; std::getline(lines, line);)
        for (const char *key : {"vid ", "pid ", "rev ", "serial ", "friendly_name ", "manufacturer ", "formats ", "sensor."})
            if (line.rfind(key, 0) == 0)
                kept += line + "\n";
    return kept;
}

// The decimal value of KEY in a description, -1 when it has none.
int KeyNumber(const std::string &description, const std::string &key)
{
    const size_t at = description.find("\n" + key + " = ");
    return at == std::string::npos ? -1 : std::atoi(description.c_str() + at + key.size() + 4);
}

// Each frame of REPLAYED is one of RECORDED, the first the first, and they follow in the
// recorded order (a frame the host missed leaves a gap, never a step back).
void ExpectReplayedInOrder(const std::vector<std::string> &recorded, const std::vector<std::string> &replayed)
{
    ASSERT_FALSE(recorded.empty());
    ASSERT_FALSE(replayed.empty());
    size_t previous = 0;
    for (size_t k = 0; k < replayed.size(); ++k) {
        size_t index = recorded.size();
        for (size_t j = 0; j < recorded.size(); ++j)
            if (recorded[j] == replayed[k])
                index = j;
        ASSERT_LT(index, recorded.size()) << "replayed frame " << k << " is none of the recorded frames";
        if (k == 0)
            EXPECT_EQ(index, 0u) << "the replay does not begin with the recording's first frame";
        else
            EXPECT_NE(index, previous) << "replayed frame " << k << " repeats the one before";
        previous = index;
    }
}

TEST(RvcapRecord, ARecordedReaderReplaysWithEveryRecordedProperty)
{
    ScratchDir scratch;
    const std::string serial = TestSerial('A');
    std::string original_list, original_formats, original_flash;
    // A folder of any characters: the files are written and read back by their UTF-16 names.
    const std::wstring recording = scratch.File(L"recorded \u00e9t\u00e9 \u2603");
    {
        ReaderDescription readers(scratch, "[reader]\npid = 000e\nrev = 0203\nserial = " + serial +
                                               "\nformats = 640x480x16 320x240x16\nfps = 30\nxu = pending\nxu_latency_ms = 20\n"
                                               "sensor.0010 = 5a\nsensor.00ff = c3\nsensor.f000 = 01\n"
                                               "flash.0000 = de ad be ef\n");
        RvcapRun list = RunRvcap({"list"});
        ASSERT_EQ(list.exit_code, 0) << DescribeRun(list);
        original_list = list.out;
        RvcapRun formats = RunRvcap({"formats", "0"});
        ASSERT_EQ(formats.exit_code, 0) << DescribeRun(formats);
        original_formats = formats.out;
        RvcapRun flash = RunRvcap({"flash", "0", "0", "256", "--out", scratch.FileUtf8(L"original.bin")});
        ASSERT_EQ(flash.exit_code, 0) << DescribeRun(flash);
        original_flash = rvtest::ReadWholeFile(scratch.File(L"original.bin"));

        RvcapRun record = RunRvcap({"record", "0", "--out", rvtest::NarrowUtf8(recording), "--frames", "12",
                                    "--flash-bytes", "256", "--format", "320x240", "--registers", "10-11,ff,f000"});
        ASSERT_EQ(record.exit_code, 0) << DescribeRun(record);
    }
    const std::string description = rvtest::ReadWholeFile(recording + L"\\reader.ini");
    for (const char *line : {"sensor.0010 = 5a\n", "sensor.00ff = c3\n", "sensor.f000 = 01\n", "frames = frames.y4m\n",
                             "flash_file = flash.bin\n", "formats = 640x480x16 320x240x16\n"})
        EXPECT_NE(description.find(line), std::string::npos) << line << description;
    EXPECT_EQ(rvtest::ReadWholeFile(recording + L"\\flash.bin"), original_flash);
    // Measured, so within what a loaded machine adds: each transfer takes its 20 ms at
    // least, and the rate is the stream's 30 frames per second.
    const int fps = KeyNumber(description, "fps");
    EXPECT_TRUE(fps >= 28 && fps <= 32) << description;
    const int latency = KeyNumber(description, "xu_latency_ms");
    EXPECT_TRUE(latency >= 20 && latency <= 40) << description;

    // The simulator stamps each frame's sequence number into its first and last four
    // bytes: read back through the planes, every frame is whole and they come in order.
    const rvtest::Y4mFile recorded = ReadFrames(recording + L"\\frames.y4m");
    EXPECT_EQ(recorded.width, 320);
    EXPECT_EQ(recorded.height, 240);
    ASSERT_EQ(recorded.yuy2_frames.size(), 12u);
    std::uint32_t last = 0;
    for (const std::string &frame : recorded.yuy2_frames) {
        ASSERT_EQ(frame.size(), 320u * 240u * 2u);
        const std::uint32_t sequence = Le32(frame, 0);
        EXPECT_EQ(Le32(frame, frame.size() - 4), sequence);
        EXPECT_GT(sequence, last);
        last = sequence;
    }

    ReaderDescription replay(recording + L"\\reader.ini");
    RvcapRun list = RunRvcap({"list"});
    EXPECT_EQ(list.out, original_list) << DescribeRun(list);
    RvcapRun formats = RunRvcap({"formats", "0"});
    EXPECT_EQ(formats.out, original_formats) << DescribeRun(formats);
    for (const auto &[reg, value] : {std::pair<const char *, const char *>{"10", "0x5a"}, {"ff", "0xc3"}, {"f000", "0x01"},
                                     {"11", "0x00"}}) {
        RvcapRun sensor = RunRvcap({"sensor", "0", reg});
        EXPECT_NE(sensor.out.find(std::string("= ") + value), std::string::npos) << reg << "\n" << DescribeRun(sensor);
    }
    RvcapRun flash = RunRvcap({"flash", "0", "0", "256", "--out", scratch.FileUtf8(L"replayed.bin")});
    ASSERT_EQ(flash.exit_code, 0) << DescribeRun(flash);
    EXPECT_EQ(rvtest::ReadWholeFile(scratch.File(L"replayed.bin")), original_flash);

    // Recorded again, the replayed reader gives the same description and the same frames.
    const std::wstring again = scratch.File(L"again");
    RvcapRun record = RunRvcap({"record", "0", "--out", rvtest::NarrowUtf8(again), "--frames", "12", "--flash-bytes",
                                "0", "--format", "320x240", "--registers", "10-11,ff,f000"});
    ASSERT_EQ(record.exit_code, 0) << DescribeRun(record);
    const std::string replayed = rvtest::ReadWholeFile(again + L"\\reader.ini");
    EXPECT_EQ(IdentityLines(replayed), IdentityLines(description));
    EXPECT_LE(std::abs(KeyNumber(replayed, "fps") - fps), 2) << replayed;
    EXPECT_TRUE(KeyNumber(replayed, "xu_latency_ms") >= latency && KeyNumber(replayed, "xu_latency_ms") <= 2 * latency)
        << replayed;
    ExpectReplayedInOrder(recorded.yuy2_frames, ReadFrames(again + L"\\frames.y4m").yuy2_frames);
}

// Frames of the test's own making, in every byte different: Y, U and V each from their
// own formula, so a plane put in the wrong place or a pair swapped shows.
std::vector<std::string> PatternFrames(int width, int height, int count)
{
    std::vector<std::string> frames;
    for (int f = 0; f < count; ++f) {
        std::string frame(static_cast<size_t>(2 * width * height), '\0');
        for (size_t i = 0; i < frame.size(); ++i)
            frame[i] = static_cast<char>((i * 7 + (i % 4) * 61 + f * 29 + i / 640) & 0xFF);
        frames.push_back(frame);
    }
    return frames;
}

TEST(SimulatorReplay, FramesOfAYuv4mpegFileAreSentAsTheirYuy2BytesInALoop)
{
    ScratchDir scratch;
    const std::vector<std::string> mine = PatternFrames(320, 240, 3);
    ASSERT_TRUE(rvtest::WriteWholeFile(scratch.File(L"mine.y4m"), rvtest::WriteY4m422(320, 240, mine)));
    // A relative name: taken from the description's own folder.
    ReaderDescription readers(scratch, "[reader]\nserial = " + TestSerial('A') +
                                           "\nformats = 640x480x16 320x240x16\nxu = immediate\nframes = mine.y4m\n");
    const std::wstring out = scratch.File(L"out");
    RvcapRun record = RunRvcap({"record", "0", "--out", rvtest::NarrowUtf8(out), "--frames", "7", "--flash-bytes", "0",
                                "--registers", "0", "--format", "320x240"});
    ASSERT_EQ(record.exit_code, 0) << DescribeRun(record);
    const rvtest::Y4mFile got = ReadFrames(out + L"\\frames.y4m");
    ASSERT_EQ(got.yuy2_frames.size(), 7u);
    ExpectReplayedInOrder(mine, got.yuy2_frames);

    // The other size shows the simulator's own picture, with its sequence numbers.
    RvcapRun other = RunRvcap({"record", "0", "--out", scratch.FileUtf8(L"other"), "--frames", "2", "--flash-bytes",
                               "0", "--registers", "0", "--format", "640x480"});
    ASSERT_EQ(other.exit_code, 0) << DescribeRun(other);
    const rvtest::Y4mFile synthetic = ReadFrames(scratch.File(L"other\\frames.y4m"));
    ASSERT_EQ(synthetic.yuy2_frames.size(), 2u);
    EXPECT_EQ(Le32(synthetic.yuy2_frames[0], 0), 1u);
}

TEST(SimulatorReplay, RecordedFilesThatDoNotFitTheDescriptionAreRefusedAtTheirLine)
{
    ScratchDir scratch;
    const std::vector<std::string> frames = PatternFrames(320, 240, 2);
    const std::string good = rvtest::WriteY4m422(320, 240, frames);
    std::string c420 = good;
    c420.replace(c420.find("C422"), 4, "C420jpeg");
    ASSERT_TRUE(rvtest::WriteWholeFile(scratch.File(L"good.y4m"), good));
    ASSERT_TRUE(rvtest::WriteWholeFile(scratch.File(L"c420.y4m"), c420));
    ASSERT_TRUE(rvtest::WriteWholeFile(scratch.File(L"cut.y4m"), good.substr(0, good.size() - 100)));
    ASSERT_TRUE(rvtest::WriteWholeFile(scratch.File(L"big.bin"), std::string(65537, 'x')));
    struct Case {
        const char *lines;
        const char *message;
    };
    const Case cases[] = {
        {"formats = 640x480x16\nframes = good.y4m\n", "line 3: frames: 'good.y4m' holds 320x240 frames, a size that formats does not offer"},
        {"frames = missing.y4m\n", "line 2: frames: 'missing.y4m': cannot open the file"},
        {"formats = 320x240x16\nframes = c420.y4m\n", "not planar 4:2:2 (C422)"},
        {"formats = 320x240x16\nframes = cut.y4m\n", "frame 2 is cut short"},
        {"flash_file = big.bin\n", "line 2: flash_file: 'big.bin': the file is larger than 65536 bytes"},
        {"flash_file = none.bin\n", "line 2: flash_file: 'none.bin': cannot open the file"},
    };
    for (const Case &c : cases) {
        ReaderDescription readers(scratch, std::string("[reader]\n") + c.lines);
        RvcapRun run = RunRvcap({"list"});
        EXPECT_EQ(run.exit_code, 10) << c.lines << DescribeRun(run);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.lines << DescribeRun(run);
    }
}

}  // namespace

namespace {

TEST(RvcapRecord, AFailingUnitIsRecordedAsOneThatFailsTheSameWay)
{
    struct Case {
        const char *unit;       // the original's
        const char *recorded;   // the line of the description
        const char *replayed;   // rvcap finger on the replay, on stderr
    };
    const Case cases[] = {
        {"xu = fail:31\n", "xu = fail:31\n", "rvcap: the extension unit did not complete the request"},
        {"xu = hang\n", "xu = hang\n", "rvcap: the extension unit did not complete the request"},
    };
    for (const Case &c : cases) {
        ScratchDir scratch;
        const std::wstring out = scratch.File(L"recorded");
        {
            ReaderDescription readers(scratch, "[reader]\nserial = " + TestSerial('A') + "\nformats = 320x240x16\n" + c.unit);
            RvcapRun record = RunRvcap({"record", "0", "--out", rvtest::NarrowUtf8(out), "--frames", "3"});
            ASSERT_EQ(record.exit_code, 0) << c.unit << DescribeRun(record);
        }
        const std::string description = rvtest::ReadWholeFile(out + L"\\reader.ini");
        EXPECT_NE(description.find(c.recorded), std::string::npos) << c.unit << description;
        EXPECT_EQ(description.find("flash_file"), std::string::npos) << c.unit << description;
        ReaderDescription replay(out + L"\\reader.ini");
        RvcapRun finger = RunRvcap({"finger", "0"});
        EXPECT_EQ(finger.exit_code, 50) << c.unit << DescribeRun(finger);
        EXPECT_EQ(finger.err.rfind(c.replayed, 0), 0u) << c.unit << DescribeRun(finger);
    }
}

}  // namespace
