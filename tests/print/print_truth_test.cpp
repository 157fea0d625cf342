// The ground truth as a host developer gets it: the ISO record (written, read back,
// damaged), the JSON text, the control API's buffers, and fingers chosen by the
// description.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "machine/machine.h"
#include "print/print_fixture.h"
#include "print/truth_formats.h"
#include "rvsim.h"

namespace {

using rvsim::print::FingerClass;
using rvsim::print::FingerSpec;

// Checks the raw bytes first, then what the reader makes of them, so that a mistake shared by
// writer and reader can still show in the header.
TEST(PrintTruth, IsoRecordRoundTripsTheMinutiae)
{
    const auto master = rvsim::print::CachedMasterPrint({0x77, FingerClass::Whorl});
    const std::vector<std::uint8_t> record = rvsim::print::IsoMinutiaeRecord(*master);
    ASSERT_EQ(record.size(), 30 + 6 * master->minutiae.size());
    // The length is given because the text holds zero bytes, at which a plain literal would be cut
    // short.
    EXPECT_EQ(std::string(record.begin(), record.begin() + 8), std::string("FMR\0 20\0", 8));
    // The total length is stored with its highest byte first.
    EXPECT_EQ((record[8] << 24 | record[9] << 16 | record[10] << 8 | record[11]), static_cast<int>(record.size()));

    rvsim::print::IsoRecord read;
    std::string error;
    ASSERT_TRUE(rvsim::print::ReadIsoMinutiaeRecord(record.data(), record.size(), read, error)) << error;
    EXPECT_EQ(read.width, master->width);
    EXPECT_EQ(read.height, master->height);
    // In pixels per centimetre: 500 dpi / 2.54 is 196.85, rounded to 197.
    EXPECT_EQ(read.x_resolution, 197);
    EXPECT_EQ(read.y_resolution, 197);
    ASSERT_EQ(read.minutiae.size(), master->minutiae.size());
    for (std::size_t i = 0; i < read.minutiae.size(); ++i) {
        const auto &m = master->minutiae[i];
        const auto &r = read.minutiae[i];
        EXPECT_EQ(r.x, m.x);
        EXPECT_EQ(r.y, m.y);
        EXPECT_EQ(r.type, m.type == rvsim::print::MinutiaType::Ending ? 1 : 2);
        // One angle step is 360 / 256 degrees.
        const double degrees = r.angle * 360.0 / 256.0, truth = m.angle * 180 / 3.14159265358979323846;
        // The remainder lies within half a turn either way, so 359.9 against 0 degrees counts as
        // 0.1 off and not 359.9.
        const double off = std::fabs(std::remainder(degrees - truth, 360.0));
        // Rounding to the nearest step can be off by half a step, about 0.7 degrees; the small
        // extra allows for floating-point error.
        EXPECT_LE(off, 360.0 / 512 + 1e-9) << "minutia " << i;
    }
}

// Each case spoils a good record in one way, so a refusal can be traced to a single check.
TEST(PrintTruth, DamagedIsoRecordsAreRefusedWithAReason)
{
    const auto master = rvsim::print::CachedMasterPrint({0x77, FingerClass::Whorl});
    const std::vector<std::uint8_t> good = rvsim::print::IsoMinutiaeRecord(*master);
    struct Case {
        const char *what;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", {}});
    cases.push_back({"header cut", {good.begin(), good.begin() + 20}});
    auto wrong_magic = good;
    wrong_magic[0] = 'X';
    cases.push_back({"not FMR", wrong_magic});
    auto long_length = good;
    // The lowest byte of the length. A length of 30 + 6 n is even, so this byte is at most 254 and
    // adding one can't wrap it to 0.
    long_length[11] = static_cast<std::uint8_t>(long_length[11] + 1);
    cases.push_back({"length beyond the bytes", long_length});
    auto more_minutiae = good;
    // The count of minutiae: 255 of them would need 30 + 6 * 255 = 1560 bytes.
    more_minutiae[27] = 255;
    cases.push_back({"more minutiae than bytes", more_minutiae});
    auto no_views = good;
    no_views[22] = 0;
    cases.push_back({"no finger view", no_views});
    for (const Case &c : cases) {
        // Fresh for each case, so a message left by an earlier one can't satisfy the check for a
        // reason.
        rvsim::print::IsoRecord read;
        std::string error;
        EXPECT_FALSE(rvsim::print::ReadIsoMinutiaeRecord(c.bytes.data(), c.bytes.size(), read, error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
}

TEST(PrintTruth, JsonNamesEveryMinutiaAndEachImpressionsTransform)
{
    const auto master = rvsim::print::CachedMasterPrint({0x77, FingerClass::Whorl});
    const auto t1 = rvsim::print::ImpressionFor(master->spec, rvtest::Profile(rvsim::print::ImpressionProfile::Easy), 1), t2 = rvsim::print::ImpressionFor(master->spec, rvtest::Profile(rvsim::print::ImpressionProfile::Easy), 2);
    const std::string json = rvsim::print::TruthJson(*master, {t1, t2});
    // Counts occurrences in the text without parsing it, so the needles must match the writer's
    // spacing exactly.
    auto count = [&](const std::string &needle) {
        std::size_t n = 0;
        for (std::size_t at = json.find(needle); at != std::string::npos; at = json.find(needle, at + 1))
            ++n;
        return n;
    };
    // Cores and deltas also carry a type, so the two minutia kinds are counted by name and the
    // singular points apart.
    EXPECT_EQ(count("\"type\": \"ending\"") + count("\"type\": \"bifurcation\""), master->minutiae.size());
    EXPECT_EQ(count("\"type\": \"core\""), 2u);
    EXPECT_EQ(count("\"type\": \"delta\""), 2u);
    EXPECT_EQ(count("\"number\": "), 2u);
    EXPECT_NE(json.find("\"class\": \"whorl\""), std::string::npos);
    // Equal counts catch a bracket left open, but don't prove that the nesting is right.
    EXPECT_EQ(count("{"), count("}"));
    EXPECT_EQ(count("["), count("]"));
}

TEST(PrintTruth, MasterPrintsAreDeterministicCachedAndDifferBySeed)
{
    const FingerSpec spec{0x99, FingerClass::RightLoop};
    const auto cached = rvsim::print::CachedMasterPrint(spec);
    // Compares the returned handles, so both calls must give the same object; the next check
    // generates the print anew and compares the ridges themselves.
    EXPECT_EQ(cached, rvsim::print::CachedMasterPrint(spec));
    EXPECT_EQ(rvsim::print::GenerateMasterPrint(spec)->ridges, cached->ridges);
    EXPECT_NE(rvsim::print::CachedMasterPrint({0x9A, FingerClass::RightLoop})->ridges, cached->ridges);
}

TEST(PrintTruth, DescriptionChoosesTheFingerAndRefusesBadOnes)
{
    rvsim::MachineDescription machine;
    std::string error;
    ASSERT_TRUE(rvsim::ParseMachineDescription("[reader]\nfinger = 1f whorl\n[reader]\nfinger = 1f\n"
                                               "[reader]\nserial = {AAAA}\n[reader]\nserial = {BBBB}\n"
                                               "[reader]\nserial = {AAAA}\nplacements = 0.5-2.5 4-6\n",
                                               machine, error))
        << error;
    EXPECT_EQ(machine.readers[0].finger, (FingerSpec{0x1f, FingerClass::Whorl}));
    // The seed is read as hexadecimal, and without a class in the text the class follows from the
    // seed.
    EXPECT_EQ(machine.readers[1].finger, (FingerSpec{0x1f, rvsim::print::ClassForSeed(0x1f)}));
    // Without the key, the serial decides: readers differ, and one serial keeps its finger.
    EXPECT_NE(machine.readers[2].finger, machine.readers[3].finger);
    EXPECT_EQ(machine.readers[2].finger, machine.readers[4].finger);
    ASSERT_EQ(machine.readers[4].placements.size(), 2u);
    // The second placement, 4-6, begins at 4.
    EXPECT_DOUBLE_EQ(machine.readers[4].placements[1].on, 4.0);

    const struct {
        const char *text;
        const char *reason;
    } refused[] = {
        {"[reader]\nfinger = whorl\n", "line 2: finger: 'whorl' is not SEED [CLASS]"},
        {"[reader]\nfinger = 12 loop\n", "line 2: finger: 'loop' is not arch, tented_arch"},
        {"[reader]\nfinger = 1 arch extra\n", "line 2: finger:"},
        {"[reader]\nfinger = 123456789\n", "line 2: finger:"},
        {"[reader]\n\nplacements = 2-1\n", "line 3: placements: '2-1' ends before it begins"},
        {"[reader]\nplacements = 0-2 1-3\n", "line 2: placements: '1-3' begins before"},
        {"[reader]\nplacements = 1.5\n", "line 2: placements: '1.5' is not ON-OFF"},
        {"[reader]\nplacements = a-b\n", "line 2: placements: 'a-b' is not ON-OFF"},
    };
    for (const auto &c : refused) {
        std::string why;
        EXPECT_FALSE(rvsim::ParseMachineDescription(c.text, machine, why)) << c.text;
        // A match is accepted only at position 0, so the message must begin with the reason but
        // may go on after it. The line it names counts blank lines too, as the case with an empty
        // second line shows.
        EXPECT_EQ(why.rfind(c.reason, 0), 0u) << why;
    }
}

TEST(PrintTruth, ControlApiHandsOutTheTruthOfEachReader)
{
    rvsim::MachineDescription machine;
    std::string error;
    ASSERT_TRUE(rvsim::ParseMachineDescription("[reader]\nfinger = 77 whorl\n[reader]\nfinger = 78 arch\n", machine, error));
    // The control functions below take no machine and answer from this shared instance, so it has
    // to be configured first.
    rvsim::Machine::Instance().Configure(machine);

    // Without a buffer the call only reports the length, not counting the closing zero.
    const int length = rvsim_truth_json(0, 3, nullptr, 0);
    ASSERT_GT(length, 0);
    std::string json(static_cast<std::size_t>(length) + 1, 'x');
    // A buffer of exactly that length lacks room for the closing zero. The call still reports the
    // length, and the x filled in beforehand shows that nothing was written.
    EXPECT_EQ(rvsim_truth_json(0, 3, json.data(), length), length);  // too small: untouched
    EXPECT_EQ(json[0], 'x');
    EXPECT_EQ(rvsim_truth_json(0, 3, json.data(), length + 1), length);
    EXPECT_EQ(json[static_cast<std::size_t>(length)], '\0');
    // Drops the closing zero, which would otherwise make the comparison below fail.
    json.pop_back();
    const auto master = rvsim::print::CachedMasterPrint({0x77, FingerClass::Whorl});
    EXPECT_EQ(json, rvsim::print::TruthJson(*master, {rvsim::print::ImpressionFor(master->spec, rvtest::Profile(rvsim::print::ImpressionProfile::Easy), 1),
                                                      rvsim::print::ImpressionFor(master->spec, rvtest::Profile(rvsim::print::ImpressionProfile::Easy), 2),
                                                      rvsim::print::ImpressionFor(master->spec, rvtest::Profile(rvsim::print::ImpressionProfile::Easy), 3)}));

    // The record is binary and has no closing zero, so a buffer of the reported size is enough.
    const int size = rvsim_truth_iso(1, nullptr, 0);
    ASSERT_GT(size, 30);
    std::vector<unsigned char> record(static_cast<std::size_t>(size));
    EXPECT_EQ(rvsim_truth_iso(1, record.data(), size), size);
    EXPECT_EQ(record, rvsim::print::IsoMinutiaeRecord(*rvsim::print::CachedMasterPrint({0x78, FingerClass::Arch})));

    // Only readers 0 and 1 are configured, so 2 is unknown; a negative impression count or reader
    // is refused the same way.
    EXPECT_EQ(rvsim_truth_json(2, 0, nullptr, 0), -1);
    EXPECT_EQ(rvsim_truth_json(0, -1, nullptr, 0), -1);
    EXPECT_EQ(rvsim_truth_iso(-1, nullptr, 0), -1);
    // Asking for the truth of three impressions has made none: a known reader reports 0, an
    // unknown one -1.
    EXPECT_EQ(rvsim_impression_count(0), 0);
    EXPECT_EQ(rvsim_impression_count(5), -1);
}

}  // namespace
