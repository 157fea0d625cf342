// Readers that describe themselves badly: texts that fill their buffers without a
// terminator, names and paths at and past every limit, monikers without a device path or
// with one in another case. Each is registered with terminated, whole-character texts, or
// skipped; none is half taken.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "faults/sim_host.h"

namespace {

using rvtest::OneReader;
using rvtest::SimHost;

struct HostileRow {
    const char *name;
    std::string keys;          // added to one healthy reader of another maker
    bool registered;
    std::string product;       // what camera_get_product_name answers, when registered
    int open;                  // camera_open's answer, when registered
};

void PrintTo(const HostileRow &row, std::ostream *os) { *os << row.name; }

std::string Repeat(const std::string &text, std::size_t times)
{
    std::string out;
    for (std::size_t i = 0; i < times; ++i)
        out += text;
    return out;
}

class HostileReader : public testing::TestWithParam<HostileRow> {};

TEST_P(HostileReader, RegisteredWholeOrSkipped)
{
    const HostileRow &row = GetParam();
    SimHost host(OneReader("vid = 046d\npid = 0825\nxu = immediate\n" + row.keys));
    ASSERT_EQ(host.Error(), "");
    const auto &api = host.Api();
    ASSERT_EQ(api.camera_device_count(), row.registered ? 1 : 0);
    if (!row.registered)
        return;
    camera *cam = host.Camera(0);
    ASSERT_NE(cam, nullptr);
    EXPECT_EQ(api.camera_get_vid(cam), 0x046D);
    EXPECT_EQ(api.camera_get_pid(cam), 0x0825);
    const char *product = api.camera_get_product_name(cam);
    ASSERT_NE(product, nullptr);
    EXPECT_EQ(product, row.product);
    for (const char *text : {api.camera_get_filename(cam), api.camera_get_manufacturer_name(cam),
                             api.camera_get_serialnumber(cam)}) {
        ASSERT_NE(text, nullptr);
        EXPECT_LT(strnlen(text, 128), 128u);
    }
    EXPECT_EQ(api.camera_open(cam), row.open);
    api.camera_close(cam);
}

const std::string kE = "\xC3\xA9";  // a character of two bytes in UTF-8

const HostileRow kHostileRows[] = {
    {"NamesWithoutTerminators", "friendly_name = Cam\nterminators = no", true, "Cam", 0},
    // 260 characters fill the 520-byte property buffer with no room for a terminator.
    {"NameFillsThePropertyBuffer", "friendly_name = abc\nfriendly_name_length = 260\nterminators = no", true,
     Repeat("abc", 21), 0},
    {"NameLongerThanThePropertyBuffer", "friendly_name_length = 261\ndevice_desc = Desc", true, "Desc", 0},
    {"EmptyName", "friendly_name_length = 0", true, "", 0},
    // Cut after its last whole character: 31 two-byte characters fit the 64-byte field.
    {"NameCutAtAWholeCharacter", "friendly_name = " + kE + "\nfriendly_name_length = 40", true, Repeat(kE, 31), 0},
    {"PathAtTheLimit", "path_length = 127\nfriendly_name = P", true, "P", 0},
    {"PathPastTheLimit", "path_length = 128", false, "", 0},
    {"PathPastTheDetailBuffer", "path_length = 300\nterminators = no", false, "", 0},
    {"EmptyPath", "path_length = 0", true, "USB Camera", 0},
    {"HardwareIdAndParentIdWithoutTerminators", "terminators = no\nfriendly_name = T", true, "T", 0},
    {"MonikerWithoutDevicePath", "moniker_path = none\nfriendly_name = M", true, "M", -1},
    {"MonikerPathInAnotherCase", "moniker_path = case\nfriendly_name = M", true, "M", 0},
};

INSTANTIATE_TEST_SUITE_P(Hostile, HostileReader, testing::ValuesIn(kHostileRows),
                         [](const testing::TestParamInfo<HostileRow> &info) { return std::string(info.param.name); });

}  // namespace

namespace {

struct HostileStreamRow {
    const char *name;
    std::string keys;
    bool frames;   // whole 640x480 frames arrive; otherwise none at all
};

void PrintTo(const HostileStreamRow &row, std::ostream *os) { *os << row.name; }

class HostileStream : public testing::TestWithParam<HostileStreamRow> {};

// A capture filter whose samples or announced sizes do not match its format: the camera
// hands out whole frames of the size it reports, or none; never a frame with another
// frame's bytes in it. It stops and starts again whatever arrived.
TEST_P(HostileStream, WholeFramesOrNone)
{
    const HostileStreamRow &row = GetParam();
    SimHost host(OneReader("fps = 60\n" + row.keys));
    ASSERT_EQ(host.Error(), "");
    const auto &api = host.Api();
    camera *cam = host.Camera(0);
    ASSERT_NE(cam, nullptr);
    ASSERT_EQ(api.camera_open(cam), 0);
    camera_format format = {0, 640, 480, 0, 0};
    ASSERT_EQ(api.camera_set_format(cam, &format), 0);
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(api.camera_start_capture(cam, 3), 0);
        int whole = 0;
        for (int i = 0; i < 4; ++i) {
            void *buffer = nullptr;
            const int length = api.camera_get_image(cam, row.frames ? 5000 : 300, &buffer);
            if (length == CAMERA_IMAGE_TIMEOUT)
                continue;
            ASSERT_EQ(length, 640 * 480 * 2);
            const bool whole_frame = rvtest::IsWholeFrame(buffer, length);
            EXPECT_TRUE(whole_frame) << "frame " << i;
            whole += whole_frame;
            EXPECT_EQ(api.camera_put_image(cam, buffer), 0);
        }
        EXPECT_EQ(whole > 0, row.frames) << whole << " whole frames in round " << round;
        EXPECT_EQ(api.camera_stop_capture(cam), 0);
    }
    api.camera_close(cam);
}

const HostileStreamRow kHostileStreamRows[] = {
    {"ShortSamples", "sample_length = short", false},
    {"LongSamples", "sample_length = long", false},
    {"EverySecondSampleEmpty", "sample_length = zero\nsample_length_every = 2", true},
    {"EverySecondSampleShort", "sample_length = short\nsample_length_every = 2", true},
    {"ImageSizeOneByteShort", "image_size_delta = -1", false},
    {"ImageSizeLarger", "image_size_delta = 4096", false},
    {"Bursts", "burst = 20", true},
    {"Gaps", "gap_ms = 400", true},
    {"SampleAfterStop", "late_sample = yes", true},
    {"OddCapabilitiesBeside", "odd_formats = 0x0x16 -640x480x16 2147483647x2147483647x255 640x480x0", true},
};

INSTANTIATE_TEST_SUITE_P(Hostile, HostileStream, testing::ValuesIn(kHostileStreamRows),
                         [](const testing::TestParamInfo<HostileStreamRow> &info) { return std::string(info.param.name); });

// Capabilities no device can stream are offered and reported as offered; choosing one
// fails cleanly and leaves the camera able to stream a sane one.
TEST(HostileCapabilities, AbsurdSizesAreRefusedCleanly)
{
    SimHost host(OneReader("odd_formats = 0x0x16 -640x480x16 2147483647x2147483647x16 640x480x0 65536x65536x64"));
    ASSERT_EQ(host.Error(), "");
    const auto &api = host.Api();
    camera *cam = host.Camera(0);
    ASSERT_NE(cam, nullptr);
    ASSERT_EQ(api.camera_open(cam), 0);
    struct Size {
        int width, height;
    };
    for (const Size s : {Size{0, 0}, Size{-640, 480}, Size{2147483647, 2147483647}, Size{65536, 65536}}) {
        camera_format format = {0, s.width, s.height, 0, 0};
        const int result = api.camera_set_format(cam, &format);
        EXPECT_TRUE(result == 0 || result == -1) << s.width << "x" << s.height;
        // Chosen, an absurd size gives no frame: buffers it cannot describe are refused, and
        // a frame of no bytes is never handed out.
        if (result == 0 && api.camera_start_capture(cam, 2) == 0) {
            void *buffer = nullptr;
            EXPECT_EQ(api.camera_get_image(cam, 300, &buffer), CAMERA_IMAGE_TIMEOUT) << s.width << "x" << s.height;
            EXPECT_EQ(api.camera_stop_capture(cam), 0);
        }
    }
    camera_format sane = {0, 640, 480, 0, 0};
    ASSERT_EQ(api.camera_set_format(cam, &sane), 0);
    ASSERT_EQ(api.camera_start_capture(cam, 3), 0);
    void *buffer = nullptr;
    EXPECT_EQ(api.camera_get_image(cam, 5000, &buffer), 640 * 480 * 2);
    if (buffer) {
        EXPECT_EQ(api.camera_put_image(cam, buffer), 0);
    }
    api.camera_close(cam);
}

// A capability of the chosen size but of other bits, offered after the real one: the
// geometry read back is the one in force (it was the later one's: stride 0, image size 0).
TEST(HostileCapabilities, GeometryReadBackIsTheOneInForce)
{
    SimHost host(OneReader("odd_formats = 640x480x0 640x480x255"));
    ASSERT_EQ(host.Error(), "");
    const auto &api = host.Api();
    camera *cam = host.Camera(0);
    ASSERT_NE(cam, nullptr);
    ASSERT_EQ(api.camera_open(cam), 0);
    camera_format chosen = {0, 640, 480, 0, 0};
    ASSERT_EQ(api.camera_set_format(cam, &chosen), 0);
    EXPECT_EQ(chosen.stride, 1280);
    camera_format read = {0, -7, -7, -7, -7};
    ASSERT_EQ(api.camera_get_format(cam, &read), 0);
    EXPECT_EQ(read.width, 640);
    EXPECT_EQ(read.height, 480);
    EXPECT_EQ(read.stride, 1280);
    EXPECT_EQ(read.image_size, 640 * 480 * 2);
    api.camera_close(cam);
}

// What camera_get_format reports is the geometry in force, its image size the length of
// every frame handed out (the buffers' size), also when the capability announces another
// size; before any format is chosen it reports nothing, and says so. (This reader's
// samples carry the announced size, so none is a frame of the geometry: none is queued.)
TEST(HostileCapabilities, ReadBackIsTheFrameTheHostGets)
{
    SimHost host(OneReader("image_size_delta = 65536"));
    ASSERT_EQ(host.Error(), "");
    const auto &api = host.Api();
    camera *cam = host.Camera(0);
    ASSERT_NE(cam, nullptr);
    ASSERT_EQ(api.camera_open(cam), 0);
    camera_format read = {0, -7, -7, -7, -7};
    EXPECT_EQ(api.camera_get_format(cam, &read), -1);
    EXPECT_EQ(read.width, -7);
    EXPECT_EQ(read.image_size, -7);

    camera_format chosen = {0, 640, 480, 0, 0};
    ASSERT_EQ(api.camera_set_format(cam, &chosen), 0);
    ASSERT_EQ(api.camera_get_format(cam, &read), 0);
    EXPECT_EQ(read.width, 640);
    EXPECT_EQ(read.height, 480);
    EXPECT_EQ(read.stride, 1280);
    EXPECT_EQ(read.image_size, 640 * 480 * 2);
    ASSERT_EQ(api.camera_start_capture(cam, 2), 0);
    void *buffer = nullptr;
    const int length = api.camera_get_image(cam, 500, &buffer);
    EXPECT_TRUE(length == CAMERA_IMAGE_TIMEOUT || length == read.image_size) << length;
    if (buffer) {
        EXPECT_EQ(api.camera_put_image(cam, buffer), 0);
    }
    api.camera_close(cam);
}

// A capability that can carry no frame (no bits, fewer bits than a byte, no width or
// height) is never chosen: the size it alone offers is refused, and nothing is in force.
TEST(HostileCapabilities, ACapabilityThatCarriesNoFrameIsNeverChosen)
{
    struct Row {
        const char *capability;
        int width, height;
    };
    for (const Row row : {Row{"640x480x0", 640, 480}, Row{"640x480x4", 640, 480}, Row{"0x480x16", 0, 480},
                          Row{"640x0x16", 640, 0}}) {
        SCOPED_TRACE(row.capability);
        SimHost host(OneReader(std::string("formats = 320x240x16\nodd_formats = ") + row.capability));
        ASSERT_EQ(host.Error(), "");
        const auto &api = host.Api();
        camera *cam = host.Camera(0);
        ASSERT_NE(cam, nullptr);
        ASSERT_EQ(api.camera_open(cam), 0);
        camera_format format = {0, row.width, row.height, -7, -7};
        EXPECT_EQ(api.camera_set_format(cam, &format), -1);
        EXPECT_EQ(format.stride, -7);
        EXPECT_EQ(format.image_size, -7);
        EXPECT_EQ(api.camera_get_format(cam, &format), -1);
        EXPECT_EQ(format.image_size, -7);
        api.camera_close(cam);
    }
}

}  // namespace
