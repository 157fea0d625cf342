// rvcap truth's files for each impression: read back with the tests' own JSON and ISO record
// readers, checked against each other and byte for byte against what the simulator's
// control API answers in this process; and the runs it refuses, with their exit codes.
#include <gtest/gtest.h>

#include <objbase.h>

#include <cmath>
#include <string>
#include <vector>

#include "fmr_read.h"
#include "json_value.h"
#include "rvcap_runner.h"
#include "support/host_library.h"

namespace {

using rvtest::DescribeRun;
using rvtest::ReaderDescription;
using rvtest::RunRvcap;
using rvtest::RvcapRun;
using rvtest::ScratchDir;
using rvtest::TestSerial;

bool FileExists(const std::string &path)
{
    return GetFileAttributesW(rvtest::WidenUtf8(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string ImpressionFile(const std::string &dir, int number, const char *extension)
{
    char name[40];
    // At least four digits, filled up with zeros: number 3 and "json" give
    // "\impression-0003.json".
    std::snprintf(name, sizeof name, "\\impression-%04d.%s", number, extension);
    return dir + name;
}

// Asks this process's simulator for the text that rvcap should have written. A refusal becomes a
// text that no JSON file equals, so the comparison fails and the message shows why.
std::string SimulatorJson(const rvtest::RvsimApi &sim, int reader, int impression, int width, int height)
{
    // The null buffer makes this call a question for the length, which leaves out the terminator.
    const int length = sim.rvsim_impression_json(reader, impression, width, height, nullptr, 0);
    if (length <= 0)
        return "(refused)";
    // One byte more than the text, for the terminator that the second call writes; the resize
    // takes it off again so that the result compares equal to the file.
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    sim.rvsim_impression_json(reader, impression, width, height, text.data(), length + 1);
    text.resize(static_cast<std::size_t>(length));
    return text;
}

// Works like SimulatorJson, but the record is binary and has no terminator, so the buffer is
// exactly as long as the answer.
std::string SimulatorIso(const rvtest::RvsimApi &sim, int reader, int impression, int width, int height)
{
    const int length = sim.rvsim_impression_iso(reader, impression, width, height, nullptr, 0);
    if (length <= 0)
        return "(refused)";
    std::vector<unsigned char> bytes(static_cast<std::size_t>(length));
    sim.rvsim_impression_iso(reader, impression, width, height, bytes.data(), length);
    return std::string(bytes.begin(), bytes.end());
}

rvtest::JsonValue ParsedJson(const std::string &text, const std::string &what)
{
    rvtest::JsonValue value;
    std::string error;
    // Not fatal, since the function returns a value. After a failed parse the caller gets whatever
    // the parser left, and so tests with Has before it uses the parts.
    EXPECT_TRUE(rvtest::ParseJson(text, value, error)) << what << ": " << error;
    return value;
}

// One impression's JSON and ISO record, read apart, tell the same truth: the record holds
// the visible minutiae of the JSON, in its order, at the frame's size.
void ExpectOneTruth(const rvtest::JsonValue &json, const rvtest::FmrRecord &record, std::size_t master_minutiae,
                    int width, int height, const std::string &what)
{
    // A fatal check here leaves only this function; the caller goes on with its next impression.
    ASSERT_TRUE(json.Has("frame") && json.Has("minutiae") && json.Has("transform")) << what;
    EXPECT_EQ(json["frame"]["width"].number, width) << what;
    EXPECT_EQ(json["frame"]["height"].number, height) << what;
    EXPECT_EQ(record.width, width) << what;
    EXPECT_EQ(record.height, height) << what;
    EXPECT_EQ(record.x_resolution, 197) << what;
    const std::vector<rvtest::JsonValue> &minutiae = json["minutiae"].items;
    // The JSON keeps every minutia of the finger, also those outside the frame, and marks them by
    // "visible"; the record has only the visible ones.
    EXPECT_EQ(minutiae.size(), master_minutiae) << what;
    // Points into the JSON value, which outlives this list, and keeps its order, so index i means
    // the same minutia on both sides.
    std::vector<const rvtest::JsonValue *> visible;
    for (const rvtest::JsonValue &m : minutiae)
        if (m["visible"].boolean)
            visible.push_back(&m);
    // Some of the finger, never all of it beyond the frame: a record of nothing would pass
    // every comparison below.
    EXPECT_GE(visible.size(), 10u) << what;
    // Fatal, because the loop uses one index for both lists.
    ASSERT_EQ(record.minutiae.size(), visible.size()) << what;
    for (std::size_t i = 0; i < visible.size(); ++i) {
        const rvtest::JsonValue &m = *visible[i];
        const rvtest::FmrMinutia &r = record.minutiae[i];
        const std::string which = what + " minutia " + std::to_string(i);
        EXPECT_GE(m["x"].number, 0) << which;
        EXPECT_LT(m["x"].number, width) << which;
        EXPECT_GE(m["y"].number, 0) << which;
        EXPECT_LT(m["y"].number, height) << which;
        // The record has whole pixels where the JSON has fractions, so rounding may shift a point
        // by half a pixel at most; the 1e-9 allows for floating point error.
        EXPECT_LE(std::fabs(r.x - m["x"].number), 0.5 + 1e-9) << which;
        EXPECT_LE(std::fabs(r.y - m["y"].number), 0.5 + 1e-9) << which;
        EXPECT_EQ(r.type, m["type"].text == "ending" ? 1 : 2) << which;
        // The record counts angles in 256 steps of 1.40625 degrees, so rounding costs at most half
        // a step, about 0.703. The remainder takes the short way round the circle: 0 against 359.8
        // is off by 0.2, not by 359.8.
        const double off = std::remainder(r.angle * 360.0 / 256 - m["angle_degrees"].number, 360.0);
        EXPECT_LE(std::fabs(off), 360.0 / 512 + 0.01) << which;
    }
}

struct ComApartment {
    ComApartment() { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    ~ComApartment() { CoUninitialize(); }
};

}  // namespace

// Keeps one reader open in this process while rvcap runs in others, and compares their files with
// the answers of the simulator loaded here. The first table gives runs that must work even for
// readers that cannot be opened, the second the runs that need an open reader and do not get one.
TEST(RvcapTruth, WritesEachImpressionsTruthAsTheSimulatorAnswersIt)
{
    ScratchDir scratch;
    // Reader 0's largest size is neither its first nor 640x480; reader 1 is held open by a
    // host, as when the host streams the frames whose truth is wanted; reader 2, another
    // maker's camera without the extension unit, cannot be opened at all.
    const std::string description = "[reader]\nserial = " + TestSerial('A') +
                                    "\nfinger = 1357 whorl\nformats = 320x240x16 256x360x16\n"
                                    "[reader]\nserial = " + TestSerial('B') +
                                    "\nfinger = 2468 right_loop\nimpressions = hard\n"
                                    "[reader]\nserial = " + TestSerial('C') + "\nvid = 2b7e\npid = 0154\nxu_node = none\n";
    // The same text goes to the child processes through the environment and to this process
    // through rvsim_configure. If the two differed, the comparisons byte for byte would mean
    // nothing.
    ReaderDescription readers(scratch, description);
    rvtest::HostLibrary host;
    ASSERT_TRUE(host.Ok()) << host.Error();
    ASSERT_EQ(host.Sim().rvsim_configure(description.c_str()), 0) << host.Sim().rvsim_last_error();
    ComApartment apartment;
    host.Api().camera_init();
    // Enumerating comes before the lookup by index, which picks from the readers found; index 1 is
    // the second entry of the description.
    host.Api().camera_device_enumerate(nullptr, 0);
    camera *held = host.Api().camera_get_by_index(1);
    ASSERT_NE(held, nullptr);
    ASSERT_EQ(host.Api().camera_open(held), CAMERA_OK);

    // The width and height are those expected in the files. The first case names no size and has
    // to get 256x360: its 92160 pixels are more than the 76800 of 320x240, although it is narrower
    // and listed second. The third writes the option with an equals sign. The fourth asks for no
    // impressions, so its size is never used, but truth.json must still be written.
    const struct {
        const char *name;
        int reader;
        std::vector<std::string> options;
        int impressions, width, height;
    } cases[] = {
        {"the reader's largest size", 0, {"--impressions", "3"}, 3, 256, 360},
        {"a size given while a host holds the reader", 1, {"--format", "640x480", "--impressions", "2"}, 2, 640, 480},
        {"the middle of the frame", 1, {"--format=320x240", "--impressions", "1"}, 1, 320, 240},
        {"no impression", 1, {"--impressions", "0"}, 0, 0, 0},
        {"a camera that cannot be opened", 2, {"--format", "640x480", "--impressions", "1"}, 1, 640, 480},
    };
    for (const auto &c : cases) {
        // The case's name becomes the folder's name, so the path carries blanks and has to be
        // quoted on the command line.
        const std::string out = scratch.FileUtf8(rvtest::WidenUtf8(c.name));
        std::vector<std::string> args = {"truth", std::to_string(c.reader), "--out", out};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const RvcapRun run = RunRvcap(args);
        ASSERT_EQ(run.exit_code, 0) << c.name << "\n" << DescribeRun(run);

        const rvtest::JsonValue master = ParsedJson(rvtest::ReadWholeFile(rvtest::WidenUtf8(out + "\\truth.json")),
                                                    std::string(c.name) + ": truth.json");
        ASSERT_TRUE(master.Has("minutiae")) << c.name;
        // The finger's full number of minutiae, which the JSON of each impression has to repeat
        // whatever the frame cuts off.
        const std::size_t master_minutiae = master["minutiae"].items.size();
        // Impressions are numbered from 1, in the file names and in the simulator's calls alike.
        for (int number = 1; number <= c.impressions; ++number) {
            const std::string what = std::string(c.name) + ": impression " + std::to_string(number);
            const std::string json = rvtest::ReadWholeFile(rvtest::WidenUtf8(ImpressionFile(out, number, "json")));
            const std::string iso = rvtest::ReadWholeFile(rvtest::WidenUtf8(ImpressionFile(out, number, "fmr")));
            // Equal bytes show that rvcap passes the answer on unchanged; the parsing below then
            // shows that the answer makes sense.
            EXPECT_EQ(json, SimulatorJson(host.Sim(), c.reader, number, c.width, c.height)) << what;
            EXPECT_EQ(iso, SimulatorIso(host.Sim(), c.reader, number, c.width, c.height)) << what;
            rvtest::FmrRecord record;
            std::string why;
            ASSERT_TRUE(rvtest::ReadFmr(iso, record, why)) << what << ": " << why;
            const rvtest::JsonValue parsed = ParsedJson(json, what);
            ExpectOneTruth(parsed, record, master_minutiae, c.width, c.height, what);
            // With 31 of 42 minutiae inside the frame this would read "impression 1: 31 of 42
            // minutiae visible in 256x360".
            const std::string line = "impression " + std::to_string(number) + ": " +
                                     std::to_string(record.minutiae.size()) + " of " +
                                     std::to_string(master_minutiae) + " minutiae visible in " +
                                     std::to_string(c.width) + "x" + std::to_string(c.height) + "\n";
            EXPECT_NE(run.out.find(line), std::string::npos) << what << "\n" << run.out;
        }
        // The first number past those asked for must not exist: 4 after three impressions, 1 after
        // none.
        EXPECT_FALSE(FileExists(ImpressionFile(out, c.impressions + 1, "json"))) << c.name;
        EXPECT_FALSE(FileExists(ImpressionFile(out, c.impressions + 1, "fmr"))) << c.name;
    }

    // Without --format the size comes from the open reader: refused before anything is
    // written, with the way out named.
    const struct {
        const char *reader;
        int exit_code;
    } unopened[] = {{"1", 20}, {"2", 21}};
    for (const auto &c : unopened) {
        const std::string out = scratch.FileUtf8(rvtest::WidenUtf8(std::string("unopened") + c.reader));
        const RvcapRun run = RunRvcap({"truth", c.reader, "--out", out});
        EXPECT_EQ(run.exit_code, c.exit_code) << DescribeRun(run);
        EXPECT_NE(run.err.find("; give the frame size with --format, which needs no open reader\n"), std::string::npos)
            << DescribeRun(run);
        // Not even the output folder may be there, so the refusal came before anything was
        // created.
        EXPECT_FALSE(FileExists(out)) << c.reader;
    }
    // The reader stays open until here because the run expected to end with 20 needs it in use.
    host.Api().camera_close(held);
    host.Api().camera_cleanup();
}

TEST(RvcapTruth, RefusesWhatItCannotAnswerWithItsExitCode)
{
    ScratchDir scratch;
    // The library does not list a stopped reader: its positions and the simulator's differ.
    ReaderDescription readers(scratch, "[reader]\nserial = " + TestSerial('A') + "\nstate = stopped\n[reader]\nserial = " +
                                           TestSerial('B') + "\n");
    // The first row gives no size, so the reader would have to be found in the library, which
    // lists one where the simulator counts two; the position is then refused as ambiguous. The
    // other rows cover a position past the end, a reader that is not a number, and sizes and
    // counts just outside their ranges, such as 16384 against 16383 and 10001 against 10000.
    const struct {
        std::vector<std::string> options;
        int exit_code;
        const char *said;
    } cases[] = {
        {{"1"}, 2, "the library lists 1 of the simulator's 2 readers"},
        {{"2", "--format", "640x480"}, 11, "no reader at index 2 (2 attached)"},
        {{"first"}, 2, "READER is the reader's position in the description"},
        {{"1", "--format", "640"}, 2, "--format needs WIDTHxHEIGHT"},
        {{"1", "--format", "0x480"}, 2, "--format needs WIDTHxHEIGHT"},
        {{"1", "--format", "16384x480"}, 2, "each from 1 to 16383"},
        {{"1", "--format", "640x480", "--impressions", "10001"}, 2, "--impressions needs a decimal number from 0 to 10000"},
        {{"1", "--format", "640x480", "--impressions", "-1"}, 2, "--impressions needs a decimal number"},
    };
    for (const auto &c : cases) {
        // All cases share one folder name. That works because each has to leave it uncreated; a
        // run that did write would make the later cases fail as well.
        const std::string out = scratch.FileUtf8(L"out");
        std::vector<std::string> args = {"truth", "--out", out};
        // The reader is the first word of the options and so comes after --out here, while the
        // runs above put it before.
        args.insert(args.end(), c.options.begin(), c.options.end());
        const RvcapRun run = RunRvcap(args);
        EXPECT_EQ(run.exit_code, c.exit_code) << c.said << "\n" << DescribeRun(run);
        EXPECT_NE(run.err.find(c.said), std::string::npos) << DescribeRun(run);
        EXPECT_FALSE(FileExists(out)) << c.said;
    }
    // The reader is still there by the simulator's numbering once the size is given.
    const std::string out = scratch.FileUtf8(L"given");
    // Position 1 is the running reader, because the simulator counts the stopped one as 0. With
    // the size given the library's shorter list is not needed, and the same position that was
    // refused above now works.
    const RvcapRun run = RunRvcap({"truth", "1", "--out", out, "--format", "640x480", "--impressions", "1"});
    EXPECT_EQ(run.exit_code, 0) << DescribeRun(run);
    EXPECT_TRUE(FileExists(ImpressionFile(out, 1, "fmr")));
}
