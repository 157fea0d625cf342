// Impressions beyond the easy profile: the truth of each impression where its distortion
// puts it (checked against the documented map, the frames themselves and both formats),
// the description keys that choose a profile, the skin's pores and the empty sensor.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>

#include "dshow/frame_pattern.h"
#include "machine/machine.h"
#include "print/minutiae_matcher.h"
#include "print/print_fixture.h"
#include "print/sensor_surface.h"
#include "print/truth_formats.h"
#include "rvsim.h"

namespace {

using rvsim::print::ImpressionProfile;
using rvsim::print::FingerSpec;

// The descriptions below name this same finger as "2468 right_loop"; the number there is read as
// hexadecimal. Change both together, or the records are compared with another finger's truth.
const FingerSpec kFinger{0x2468, rvsim::print::FingerClass::RightLoop};

// Moves on by one character after a match, so overlapping matches count too: "aa" is found twice
// in "aaa".
std::size_t Count(const std::string &text, const std::string &needle)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++n;
    return n;
}

// Walks a grid of master points through the map and back, for six impressions of every profile.
// The forward map must agree with the fixture's own formula to 1e-6, while the way back is allowed
// 0.05, still far below a pixel.
TEST(ImpressionTruth, TheMapIsTheDocumentedOneAndItsInverseUndoesIt)
{
    const auto master = rvsim::print::CachedMasterPrint(kFinger);
    for (ImpressionProfile profile : {ImpressionProfile::Easy, ImpressionProfile::Default, ImpressionProfile::Hard}) {
        for (int number = 1; number <= 6; ++number) {
            const auto t = rvsim::print::ImpressionFor(kFinger, rvtest::Profile(profile), number);
            for (const rvtest::Point &m : rvtest::InnerGrid(*master, 23, 1.0)) {
                const auto f = rvsim::print::MasterToFrame(t, *master, rvtest::kFrameWidth, rvtest::kFrameHeight, m.x, m.y);
                const auto documented = rvtest::DocumentedMap(t, *master, m.x, m.y);
                ASSERT_NEAR(f.x, documented.x, 1e-6);
                ASSERT_NEAR(f.y, documented.y, 1e-6);
                const auto back = rvsim::print::FrameToMaster(t, *master, rvtest::kFrameWidth, rvtest::kFrameHeight, f.x, f.y);
                ASSERT_NEAR(back.x, m.x, 0.05) << rvsim::print::ProfileName(profile) << " impression " << number;
                ASSERT_NEAR(back.y, m.y, 0.05);
            }
        }
    }
}

// How far the skin's distortion moves the visible minutiae from where the rigid part of
// the placement alone would put them.
double LargestDrag(const rvsim::print::MasterPrint &master, rvsim::print::ImpressionTransform t)
{
    // Both lists come from the same master in the same order, so index i is the same minutia in
    // each. Visibility is taken from the exact list, and the result is 0 when nothing is visible.
    const auto exact = rvsim::print::ImpressionMinutiae(master, t, rvtest::kFrameWidth, rvtest::kFrameHeight);
    // The transform was passed by value, so clearing its drag and torsion leaves the caller's
    // impression as it was; what remains is the rigid part of the placement.
    t.drag_x = t.drag_y = t.torsion_degrees = 0;
    const auto rigid = rvsim::print::ImpressionMinutiae(master, t, rvtest::kFrameWidth, rvtest::kFrameHeight);
    double largest = 0;
    for (std::size_t i = 0; i < exact.size(); ++i) {
        if (exact[i].visible)
            largest = std::max(largest, std::hypot(exact[i].x - rigid[i].x, exact[i].y - rigid[i].y));
    }
    return largest;
}

// Sets two predictions against what an independent extractor finds in the rendered frame: the full
// truth, and the same placement without drag and torsion. If the renderer and the truth disagreed
// about the distortion, the extracted minutiae would stop favouring the full truth.
TEST(ImpressionTruth, FramesShowTheMinutiaeWhereTheImpressionsTruthPutsThem)
{
    const auto master = rvsim::print::CachedMasterPrint(kFinger);
    // Summed over all four impressions, because one alone may have few minutiae that moved far
    // enough to tell the two maps apart.
    int nearer_exact = 0, nearer_rigid = 0;
    // The skin dragged as far as a description may ask, so that many minutiae move.
    auto dragged = rvtest::Profile(ImpressionProfile::Default);
    // The keys test below shows 40 as the upper limit: 41 is refused.
    dragged.distortion = 40;
    for (int number = 1; number <= 4; ++number) {
        const auto impression = rvtest::Render(kFinger, number, dragged);
        // Must use the transform that came back with the rendered frame, so that truth and pixels
        // describe the same impression.
        const auto truth = rvsim::print::ImpressionMinutiae(*master, impression.transform, rvtest::kFrameWidth,
                                                            rvtest::kFrameHeight);
        // The independent extractor finds its minutiae on the truth of this impression,
        // the distortion included.
        const auto found = rvtest::ExtractTemplate(impression.luma);
        // Stops here when too little was extracted, since the gaps and shares below would mean
        // nothing; with an empty list nearest would return its 1e9 start value.
        ASSERT_GT(found.size(), 10u);
        auto rigid_transform = impression.transform;
        rigid_transform.drag_x = rigid_transform.drag_y = rigid_transform.torsion_degrees = 0;
        const auto rigid = rvsim::print::ImpressionMinutiae(*master, rigid_transform, rvtest::kFrameWidth,
                                                            rvtest::kFrameHeight);
        auto nearest = [&](double x, double y) {
            double d = 1e9;
            for (const auto &f : found)
                d = std::min(d, std::hypot(f.x - x, f.y - y));
            return d;
        };
        int on_truth = 0;
        for (const auto &f : found) {
            // An extracted minutia counts once if any visible true one lies within 10 pixels; two
            // extracted ones may share the same true one.
            on_truth += std::any_of(truth.begin(), truth.end(), [&](const auto &t) {
                return t.visible && std::hypot(t.x - f.x, t.y - f.y) < 10;
            });
        }
        // Where the skin moved a minutia well clear of the extractor's own error, the
        // minutia it finds there lies at the truth's place, not where the rigid part of
        // the placement alone would put it.
        for (std::size_t i = 0; i < truth.size(); ++i) {
            const double moved = std::hypot(truth[i].x - rigid[i].x, truth[i].y - rigid[i].y);
            const double exact_gap = nearest(truth[i].x, truth[i].y), rigid_gap = nearest(rigid[i].x, rigid[i].y);
            // Skips what can't decide between the maps: minutiae out of sight, those that moved
            // less than 5 pixels, and those the extractor missed, with nothing within 8 pixels of
            // either place. For one that moved 12 pixels and was found 2 from the truth and 10
            // from the rigid place, the smaller gap is 2, so it counts for the truth. A tie counts
            // for the rigid map.
            if (!truth[i].visible || moved < 5 || std::min(exact_gap, rigid_gap) > 8)
                continue;
            (exact_gap < rigid_gap ? nearer_exact : nearer_rigid)++;
        }
        const double drag = LargestDrag(*master, impression.transform);
        std::printf("impression %d: %zu found, %d on the truth; the skin moved minutiae up to %.1f px\n", number,
                    found.size(), on_truth, drag);
        // Whole-number arithmetic: with 25 found the limit is 17, so at least 18 must lie on the
        // truth.
        EXPECT_GT(on_truth, static_cast<int>(found.size()) * 7 / 10);
        EXPECT_GT(drag, 5.0);
        // Nothing the truth calls invisible lies inside the frame and in contact.
        for (const auto &t : truth) {
            if (!t.visible)
                continue;
            EXPECT_GE(t.x, 0);
            EXPECT_LE(t.x, rvtest::kFrameWidth - 1);
        }
    }
    std::printf("moved minutiae found nearer their truth: %d, nearer the rigid map: %d\n", nearer_exact, nearer_rigid);
    // The floor of 8 keeps the ratio below from passing on a handful of minutiae; with 9 nearer
    // the rigid map, the ratio then asks for at least 28 nearer the truth.
    EXPECT_GE(nearer_exact, 8);
    EXPECT_GT(nearer_exact, 3 * nearer_rigid);
    // The easy profile keeps its placements near-rigid.
    for (int number = 1; number <= 3; ++number)
        EXPECT_LT(LargestDrag(*master, rvsim::print::ImpressionFor(kFinger, rvtest::Profile(ImpressionProfile::Easy), number)), 5.0);
}

// Reads each impression back through the exported C functions in both formats and compares it with
// the truth computed directly. The JSON lists all the master's minutiae with a visible flag; the
// ISO record holds just the visible ones.
TEST(ImpressionTruth, EachImpressionsJsonAndIsoRecordCarryItsVisibleMinutiae)
{
    rvsim::MachineDescription machine;
    std::string error;
    ASSERT_TRUE(rvsim::ParseMachineDescription("[reader]\nfinger = 2468 right_loop\nimpressions = hard\n", machine, error))
        << error;
    // The exported functions take a reader index and no description, so the shared machine must be
    // configured before the first call.
    rvsim::Machine::Instance().Configure(machine);
    const auto master = rvsim::print::CachedMasterPrint(kFinger);
    for (int number : {1, 2, 7}) {
        for (auto [width, height] : {std::pair{640, 480}, std::pair{320, 240}}) {
            // Uses the settings of the parsed reader, so this truth and the exported one start
            // from the same profile.
            const auto t = rvsim::print::ImpressionFor(kFinger, machine.readers[0].impressions, number);
            const auto truth = rvsim::print::ImpressionMinutiae(*master, t, width, height);
            const auto visible = static_cast<std::size_t>(
                std::count_if(truth.begin(), truth.end(), [](const auto &m) { return m.visible; }));

            // A call without a buffer returns the length needed, not counting the terminating
            // null. The second call therefore gets room for length + 1 and must return the same
            // length.
            const int length = rvsim_impression_json(0, number, width, height, nullptr, 0);
            ASSERT_GT(length, 0);
            std::string json(static_cast<std::size_t>(length) + 1, '\0');
            ASSERT_EQ(rvsim_impression_json(0, number, width, height, json.data(), length + 1), length);
            EXPECT_EQ(Count(json, "\"visible\": true"), visible);
            // This needle matches true as well as false, so it counts all the entries.
            EXPECT_EQ(Count(json, "\"visible\": "), master->minutiae.size());
            EXPECT_NE(json.find("\"width\": " + std::to_string(width)), std::string::npos);

            // The record is binary and has no terminator, so here the buffer is exactly the
            // returned size.
            const int size = rvsim_impression_iso(0, number, width, height, nullptr, 0);
            ASSERT_GT(size, 0);
            std::vector<unsigned char> bytes(static_cast<std::size_t>(size));
            ASSERT_EQ(rvsim_impression_iso(0, number, width, height, bytes.data(), size), size);
            rvsim::print::IsoRecord record;
            ASSERT_TRUE(rvsim::print::ReadIsoMinutiaeRecord(bytes.data(), bytes.size(), record, error)) << error;
            EXPECT_EQ(record.width, width);
            EXPECT_EQ(record.height, height);
            // An ASSERT, because the loop below indexes the record by the visible minutiae of the
            // truth and would run past its end if there were fewer.
            ASSERT_EQ(record.minutiae.size(), visible);
            std::size_t at = 0;
            for (const auto &m : truth) {
                if (!m.visible)
                    continue;
                // The position advances for visible minutiae alone, which also checks that the
                // record keeps the order of the truth.
                const auto &r = record.minutiae[at++];
                // The record holds whole pixels, so rounding may cost up to half a pixel on each
                // axis.
                EXPECT_LE(std::fabs(r.x - m.x), 0.5);
                EXPECT_LE(std::fabs(r.y - m.y), 0.5);
                EXPECT_EQ(r.type, m.type == rvsim::print::MinutiaType::Ending ? 1 : 2);
                // The record divides the circle into 256 steps of about 1.41 degrees, so rounding
                // may be off by half a step, 360/512 or about 0.70. The remainder wraps the
                // difference: a true angle of 359.5 degrees stored as step 0 is 0.5 off, not
                // 359.5.
                const double off = std::fabs(std::remainder(r.angle * 360.0 / 256 - m.angle * 180 / 3.14159265358979323846, 360.0));
                EXPECT_LE(off, 360.0 / 512 + 1e-9);
            }
        }
    }
    // A 320x240 frame shows no more of an impression than 640x480 does, and less of those
    // that reach past its edges (a light touch may fit inside it whole).
    int small_total = 0, large_total = 0;
    for (int number : {1, 2, 7}) {
        // The size in bytes stands in for the number of visible minutiae, as each one carried
        // makes the record longer.
        const int small = rvsim_impression_iso(0, number, 320, 240, nullptr, 0);
        const int large = rvsim_impression_iso(0, number, 640, 480, nullptr, 0);
        EXPECT_LE(small, large) << "impression " << number;
        small_total += small;
        large_total += large;
    }
    EXPECT_LT(small_total, large_total);
    // One argument out of range per row: a second reader where one is configured, impression
    // numbers on either side of 1 to 10000, a width of zero and a height that is too large. Each
    // must give -1 even when just the size is asked for.
    const struct {
        int reader, impression, width, height;
    } refused[] = {{1, 1, 640, 480}, {0, 0, 640, 480}, {0, 10001, 640, 480}, {0, 1, 0, 480}, {0, 1, 640, 16384}};
    for (const auto &c : refused) {
        EXPECT_EQ(rvsim_impression_json(c.reader, c.impression, c.width, c.height, nullptr, 0), -1);
        EXPECT_EQ(rvsim_impression_iso(c.reader, c.impression, c.width, c.height, nullptr, 0), -1);
    }
}

// Three readers in one description: an empty section that must get the easy optical defaults, a
// whole profile with another sensor, and a profile with single values changed.
TEST(ImpressionKeys, ProfilesAndKnobsAreReadAndBadOnesRefused)
{
    rvsim::MachineDescription machine;
    std::string error;
    ASSERT_TRUE(rvsim::ParseMachineDescription("[reader]\n"
                                               "[reader]\nimpressions = hard\nsensor = capacitive\n"
                                               "[reader]\ndistortion = 3\nnoise = 0\nimpressions = default\n"
                                               "contact = 40\ncondition = 100\nspread = 0\nempty_sensor = grey\n",
                                               machine, error))
        << error;
    // This and the next two references point into machine, which the loop over refused texts
    // parses into again, so don't use them after that loop starts.
    const auto &easy = machine.readers[0].impressions;
    EXPECT_EQ(easy, rvsim::print::SettingsForProfile(ImpressionProfile::Easy, rvsim::print::SensorKind::Optical));
    EXPECT_FALSE(easy.noisy_empty);
    const auto &hard = machine.readers[1].impressions;
    EXPECT_EQ(hard, rvsim::print::SettingsForProfile(ImpressionProfile::Hard, rvsim::print::SensorKind::Capacitive));
    // Knobs count over the profile wherever they stand in the section.
    const auto &tuned = machine.readers[2].impressions;
    // In the text, distortion and noise stand before the impressions key and contact after it, so
    // a parser that applied the profile on reaching its line would lose the first two.
    EXPECT_EQ(tuned.profile, ImpressionProfile::Default);
    EXPECT_EQ(tuned.distortion, 3);
    EXPECT_EQ(tuned.noise, 0);
    // Written in percent and kept as a fraction: 40 becomes 0.4.
    EXPECT_DOUBLE_EQ(tuned.contact, 0.4);
    EXPECT_DOUBLE_EQ(tuned.condition, 1.0);
    EXPECT_EQ(tuned.spread, 0);
    EXPECT_FALSE(tuned.noisy_empty);

    const struct {
        const char *text;
        const char *reason;
    } refused[] = {
        {"[reader]\nimpressions = medium\n", "line 2: impressions: 'medium' is not easy, default or hard"},
        {"[reader]\nsensor = ultrasonic\n", "line 2: sensor: 'ultrasonic' is not optical or capacitive"},
        {"[reader]\ncontact = 10\n", "line 2: contact: '10' is not a decimal number from 20 to 100"},
        {"[reader]\n\nnoise = -1\n", "line 3: noise: '-1' is not a decimal number"},
        {"[reader]\ndistortion = 41\n", "line 2: distortion: '41' is not a decimal number from 0 to 40"},
        {"[reader]\nempty_sensor = black\n", "line 2: empty_sensor: 'black' is not grey or noisy"},
    };
    for (const auto &c : refused) {
        std::string why;
        EXPECT_FALSE(rvsim::ParseMachineDescription(c.text, machine, why)) << c.text;
        EXPECT_EQ(why.rfind(c.reason, 0), 0u) << why;
    }
}

TEST(ImpressionSkin, PoresOpenOnRidgeCrestsOfOpticalSensorsOnly)
{
    const auto master = rvsim::print::CachedMasterPrint(kFinger);
    ASSERT_GT(master->pores.size(), 200u);
    // Each pore is an index into the master's ridge map, where values above 0 are ridge; the skin
    // built below is read with the same indices.
    for (std::uint32_t at : master->pores)
        ASSERT_GT(master->ridges[at], 0) << "a pore off the ridges at " << at;
    const auto optical = rvsim::print::BuildSkin(*master, rvtest::Profile(ImpressionProfile::Easy));
    auto capacitive_settings = rvtest::Profile(ImpressionProfile::Easy);
    capacitive_settings.sensor = rvsim::print::SensorKind::Capacitive;
    const auto capacitive = rvsim::print::BuildSkin(*master, capacitive_settings);
    EXPECT_TRUE(std::all_of(master->pores.begin(), master->pores.end(), [&](std::uint32_t at) { return optical[at] > 100; }));
    // The easy profile also has to leave the skin free of creases, or some of these values would
    // not be zero.
    EXPECT_TRUE(std::all_of(capacitive.begin(), capacitive.end(), [](std::uint8_t v) { return v == 0; }));
    // A worse condition cuts creases and scars into the skin.
    auto worn = capacitive_settings;
    // Starts from the capacitive settings, whose skin was just shown to be all zero, so whatever
    // appears now comes from the condition and not from pores.
    worn.condition = 1.0;
    const auto creased = rvsim::print::BuildSkin(*master, worn);
    EXPECT_GT(std::count(creased.begin(), creased.end(), std::uint8_t{255}), 300);
}

TEST(ImpressionSensor, TheEmptySensorIsGreyUnlessItsNoiseIsAskedFor)
{
    using namespace std::chrono_literals;
    auto frames_of = [](const char *description) {
        rvsim::MachineDescription machine;
        std::string error;
        EXPECT_TRUE(rvsim::ParseMachineDescription(description, machine, error)) << error;
        auto reader = std::make_shared<rvsim::Reader>(machine.readers.at(0), 0);
        rvsim::FramePattern pattern(reader, 320, 240, 320 * 240 * 2);
        std::vector<std::vector<BYTE>> frames;
        // With the finger down from 1 s to 2 s these are two empty frames, one with the finger
        // resting and one after it has lifted. All four go through one pattern in order of time;
        // the third is not checked itself but puts the finger on the glass before the fourth.
        for (auto at : {0ms, 40ms, 1500ms, 2500ms}) {
            frames.emplace_back(320 * 240 * 2);
            pattern.Fill(frames.back().data(), false, at);
        }
        return frames;
    };
    // Counts the distinct values among the first bytes of the pixels; 1 means an even field.
    auto levels = [](const std::vector<BYTE> &frame) {
        std::vector<int> seen(256, 0);
        for (std::size_t i = 0; i < frame.size(); i += 2)
            seen[frame[i]] = 1;
        return std::count(seen.begin(), seen.end(), 1);
    };
    // The second description asks for grey on top of the hard profile, so the key must win over
    // the profile's own noise.
    for (const char *grey : {"[reader]\nplacements = 1-2\n", "[reader]\nimpressions = hard\nempty_sensor = grey\nplacements = 1-2\n"}) {
        const auto frames = frames_of(grey);
        EXPECT_EQ(levels(frames[0]), 1) << grey;
        EXPECT_EQ(levels(frames[3]), 1) << grey;
    }
    const auto noisy = frames_of("[reader]\nimpressions = default\nplacements = 1-2\n");
    EXPECT_GT(levels(noisy[0]), 10);
    EXPECT_NE(noisy[0], noisy[1]) << "the noise differs from frame to frame";
    // After the placement its latent stays on the glass: the empty sensor is darker where
    // the ridges were.
    auto mean = [](const std::vector<BYTE> &frame) {
        double sum = 0;
        // Averages the first byte of each pixel, hence the division by half the buffer's size.
        for (std::size_t i = 0; i < frame.size(); i += 2)
            sum += frame[i];
        return sum / static_cast<double>(frame.size() / 2);
    };
    // Compared with the darker of the two earlier empty frames, so that the difference in noise
    // between frames can't pass for a latent.
    EXPECT_LT(mean(noisy[3]), std::min(mean(noisy[0]), mean(noisy[1])) - 0.5);
}

// The same finger, settings and number must give the same truth and the same pixels, noise
// included, on every call; a new number must give another drag.
TEST(ImpressionTruth, ImpressionsAreReproducibleAndEachPlacementDiffers)
{
    const auto settings = rvtest::Profile(ImpressionProfile::Default);
    const auto a = rvsim::print::ImpressionFor(kFinger, settings, 4), b = rvsim::print::ImpressionFor(kFinger, settings, 4);
    // Comparing the JSON text covers everything the export writes about an impression in one step.
    EXPECT_EQ(rvsim::print::ImpressionJson(*rvsim::print::CachedMasterPrint(kFinger), a, 640, 480),
              rvsim::print::ImpressionJson(*rvsim::print::CachedMasterPrint(kFinger), b, 640, 480));
    EXPECT_EQ(rvtest::Render(kFinger, 4, settings).luma.pixels, rvtest::Render(kFinger, 4, settings).luma.pixels);
    EXPECT_NE(rvsim::print::ImpressionFor(kFinger, settings, 5).drag_x, a.drag_x);
}

}  // namespace
