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
