// rvcap end to end: the program started as a user starts it, on simulated machines.
#include <gtest/gtest.h>

#include <objbase.h>

#include <cctype>
#include <cstdio>
#include <set>

#include "png_decode.h"
#include "reader_holder.h"
#include "rvcap_runner.h"

namespace {

using rvtest::ReaderDescription;
using rvtest::RunRvcap;
using rvtest::RvcapRun;
using rvtest::ScratchDir;

std::string Serial(char reader) { return rvtest::TestSerial(reader); }

std::string Lower(std::string text)
{
    for (char &c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// One of the maker's readers and another maker's camera.
std::string TwoReaders()
{
    // The first entry gives no vid, pid or names and so takes the simulator's defaults, which the
    // list test sees as 1ace:000d; its sensor register 0x1234 is preset to 0x5a. The second offers
    // 320x240 alone. Tests use the order as well: index 0 is the first entry, index 1 the second.
    return "[reader]\n"
           "serial = " + Serial('A') + "\n"
           "sensor.1234 = 5a\n"
           "[reader]\n"
           "vid = 046d\n"
           "pid = 0825\n"
           "serial = " + Serial('B') + "\n"
           "friendly_name = HD Webcam C270\n"
           "manufacturer = Logitech\n"
           "formats = 320x240x16\n";
}

// One of the maker's readers with more lines of description.
std::string OneReader(const std::string &lines) { return "[reader]\nserial = " + Serial('A') + "\n" + lines; }

std::string Describe(const RvcapRun &run) { return rvtest::DescribeRun(run); }

// Keeps COM initialised on the test's thread for a scope. The tests declare it before their first
// DecodePng and let it go out of scope after the last.
struct ComApartment {
    ComApartment() { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    ~ComApartment() { CoUninitialize(); }
};

bool FileExists(const std::wstring &path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The simulator's flash holds (a * 37 + 11) & 0xFF at address a unless told otherwise.
unsigned char DefaultFlashByte(unsigned address) { return static_cast<unsigned char>((address * 37 + 11) & 0xFF); }

}  // namespace

// The whole of stdout is compared, so a change to the order, the spacing or the wording of the
// listing fails here.
TEST(RvcapList, PrintsEveryReaderWithItsIdentity)
{
    ScratchDir scratch;
    ReaderDescription readers(scratch, TwoReaders());
    RvcapRun run = RunRvcap({"list"});
    ASSERT_EQ(run.exit_code, 0) << Describe(run);
    // The description holds the serial numbers with capital hex digits and letters, while rvcap
    // prints them in lower case, both on their own line and inside the key.
    const std::string a = Lower(Serial('A'));
    const std::string b = Lower(Serial('B'));
    EXPECT_EQ(run.out,
              "2 readers found\n"
              "reader 0: Ravenel, Inc. Tessaly M3 Reader\n"
              "  vid:pid   1ace:000d\n"
              "  revision  0100\n"
              "  serial    " + a + "\n"
              "  key       1ace&000d&0100&" + a + "\n"
              "reader 1: Logitech HD Webcam C270\n"
              "  vid:pid   046d:0825\n"
              "  revision  0100\n"
              "  serial    " + b + "\n"
              "  key       046d&0825&0100&" + b + "\n");
    EXPECT_EQ(run.err, "");
}

// Of four frames with --every 2, the second and the fourth are saved. The file name carries the
// frame's own number, not a count of saved files, so 0002 and 0004 must exist while 0001 and 0003
// must not.
TEST(RvcapCapture, SavesEveryKthFrameAsGrayPngOfTheFrameSize)
{
    ScratchDir scratch;
    ReaderDescription readers(scratch, TwoReaders());
    std::string out = scratch.FileUtf8(L"images");
    RvcapRun run = RunRvcap({"capture", "0", "--format", "640x480", "--frames", "4", "--every", "2", "--finger",
                             "1", "--out", out});
    ASSERT_EQ(run.exit_code, 0) << Describe(run);
    // All four frames count as captured, although only two are written.
    EXPECT_NE(run.out.find("frames 4/4"), std::string::npos) << Describe(run);

    EXPECT_FALSE(FileExists(scratch.File(L"images\\frame-0001.png")));
    EXPECT_FALSE(FileExists(scratch.File(L"images\\frame-0003.png")));
    ComApartment com;
    for (const wchar_t *name : {L"images\\frame-0002.png", L"images\\frame-0004.png"}) {
        std::string bytes = rvtest::ReadWholeFile(scratch.File(name));
        // A missing file reads as an empty string and stops the test here, before the decoder is
        // asked about it.
        ASSERT_GE(bytes.size(), 8u) << rvtest::NarrowUtf8(name);
        EXPECT_EQ(bytes.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
        rvtest::DecodedImage image = rvtest::DecodePng(scratch.File(name));
        ASSERT_EQ(image.result, S_OK);
        EXPECT_TRUE(image.is_png);
        // Fatal, because the pixels below are taken as one grey byte each.
        ASSERT_TRUE(image.is_gray8);
        EXPECT_EQ(image.width, 640u);
        EXPECT_EQ(image.height, 480u);
        // A finger on the sensor: ridges and valleys, far from one flat grey.
        std::set<BYTE> levels(image.pixels.begin(), image.pixels.end());
        EXPECT_GT(levels.size(), 16u);
    }
}

// An output folder named in characters the ANSI code page lacks (and one beyond the basic
// plane): the images land in it, and the line that says where names it in UTF-8.
TEST(RvcapCapture, SavesIntoAFolderNamedInAnyCharacters)
{
    ScratchDir scratch;
    ReaderDescription readers(scratch, TwoReaders());
    // The last character, U+1F5C2, takes two UTF-16 units and four UTF-8 bytes, so a conversion
    // that worked unit by unit would spoil the name on its way into the program or back out.
    const std::wstring folder = L"\u0441\u043d\u0438\u043c\u043a\u0438-\u6307\u7d0b-\U0001F5C2";
    const std::string out = scratch.FileUtf8(folder);
    RvcapRun run = RunRvcap({"capture", "0", "--format", "640x480", "--frames", "1", "--out", out});
    ASSERT_EQ(run.exit_code, 0) << Describe(run);
    EXPECT_TRUE(FileExists(scratch.File(folder + L"\\frame-0001.png"))) << Describe(run);
    // The folder has to appear twice in that line, once alone and once in front of the last
    // image's name.
    EXPECT_NE(run.out.find(" in " + out + " (last: " + out + "\\frame-0001.png)"), std::string::npos) << Describe(run);
}

// The reader is chosen by VID:PID, which picks the second entry of the description. Nothing sets a
// finger, so the sensor field has to be flat.
TEST(RvcapCapture, WithoutFingerTheImageIsOneGreyBesideTheSequenceNumbers)
{
    ScratchDir scratch;
    ReaderDescription readers(scratch, TwoReaders());
    std::string out = scratch.FileUtf8(L"grey");
    // No --format: the largest size the reader offers, its only one.
    RvcapRun run = RunRvcap({"capture", "046d:0825", "--frames", "1", "--out", out});
    ASSERT_EQ(run.exit_code, 0) << Describe(run);
    ComApartment com;
    rvtest::DecodedImage image = rvtest::DecodePng(scratch.File(L"grey\\frame-0001.png"));
    // These checks are fatal because the range below steps in by two from both ends, which needs
    // an image with pixels in between.
    ASSERT_EQ(image.result, S_OK);
    ASSERT_TRUE(image.is_gray8);
    ASSERT_EQ(image.width, 320u);
    ASSERT_EQ(image.height, 240u);
    // The first two and the last two pixels are Y bytes of the frame's sequence number;
    // everything between is the grey field, so only Y bytes went into the image.
    std::set<BYTE> levels(image.pixels.begin() + 2, image.pixels.end() - 2);
    EXPECT_EQ(levels.size(), 1u);
}

// Reads the same reader in three ways: a sensor register, a flash dump as text, and flash bytes
// written to a file. The expected values come from the description for the register and from
// DefaultFlashByte for the flash.
TEST(RvcapExtensionUnit, SensorRegisterAndFlashBytesAsTheReaderHoldsThem)
{
    ScratchDir scratch;
    ReaderDescription readers(scratch, TwoReaders());
    // By serial number, in another letter case and without its braces.
    std::string serial = Serial('A');
    // The substr drops the first and the last character, so "{00001234A}" is asked for as
    // "00001234a".
    RvcapRun sensor = RunRvcap({"sensor", Lower(serial.substr(1, serial.size() - 2)), "0x1234"});
    ASSERT_EQ(sensor.exit_code, 0) << Describe(sensor);
    // The register is printed in hex and in decimal: 0x5a is 5 * 16 + 10 = 90.
    EXPECT_NE(sensor.out.find("sensor register 0x1234 = 0x5a (90)"), std::string::npos) << Describe(sensor);

    // The address is read as hex and the length as decimal: 20 bytes from fff8 are 8 up to ffff
    // and 12 more from 0000 to 000b.
    RvcapRun dump = RunRvcap({"flash", "0", "fff8", "20"});
    ASSERT_EQ(dump.exit_code, 0) << Describe(dump);
    // Addresses wrap at 16 bits: fff8 .. ffff, then 0000 .. 000b.
    std::string first_line = "fff8 ";
    // Builds the dump's first line of 16 bytes. The mask wraps the address as the reader does: i =
    // 0 is fff8 and gives e3, i = 8 is 0000 and gives 0b.
    for (unsigned i = 0; i < 16; ++i) {
        char byte[8];
        // The ninth byte gets one more blank in front, which splits the line into two groups of
        // eight.
        std::snprintf(byte, sizeof byte, "%s %02x", i == 8 ? " " : "", DefaultFlashByte((0xFFF8 + i) & 0xFFFF));
        first_line += byte;
    }
    EXPECT_NE(dump.out.find(first_line), std::string::npos) << first_line << "\n" << Describe(dump);
    // The remaining four bytes, 0008 to 000b, stand on a second line with its own address.
    EXPECT_NE(dump.out.find("0008 "), std::string::npos) << Describe(dump);

    std::wstring raw = scratch.File(L"flash.bin");
    // Again a hex address and a decimal length: 0x100 and 20 bytes, so the file begins with 0b and
    // then 30.
    RvcapRun file = RunRvcap({"flash", "0", "100", "20", "--out", rvtest::NarrowUtf8(raw)});
    ASSERT_EQ(file.exit_code, 0) << Describe(file);
    std::string bytes = rvtest::ReadWholeFile(raw);
    // Fatal, since the loop below indexes all 20 bytes.
    ASSERT_EQ(bytes.size(), 20u);
    for (unsigned i = 0; i < 20; ++i)
        EXPECT_EQ(static_cast<unsigned char>(bytes[i]), DefaultFlashByte(0x100 + i)) << "byte " << i;
}

// One run lists the readers, captures with the finger register set, reads that register and the
// flash, closes the reader and saves a picture. The demo is given no reader and no size.
TEST(RvcapDemo, RunsTheMainJobInOneProcess)
{
    ScratchDir scratch;
    ReaderDescription readers(scratch, TwoReaders());
    RvcapRun run = RunRvcap({"demo", "--out", scratch.FileUtf8(L"demo")});
    ASSERT_EQ(run.exit_code, 0) << Describe(run);
    // Each piece is looked for on its own, so this proves that the steps were reported but not in
    // which order.
    for (const char *expected : {"2 readers found", "frame size 640x480", "finger register set to 0x01",
                                 "frames 30/30", "finger register read back: 0x01", "64 bytes of flash", "== closed",
                                 "PNG: "})
        EXPECT_NE(run.out.find(expected), std::string::npos) << expected << "\n" << Describe(run);
    ComApartment com;
    rvtest::DecodedImage image = rvtest::DecodePng(scratch.File(L"demo\\fingerprint.png"));
    ASSERT_EQ(image.result, S_OK) << Describe(run);
    EXPECT_EQ(image.width, 640u);
    EXPECT_EQ(image.height, 480u);
}

// Failures: the sentence on stderr and the exit code, for each way a reader can be missing.
TEST(RvcapFailures, MissingReaderNamesWhatWasAskedFor)
{
    struct Case {
        const char *reader;
        int exit_code;
        const char *sentence;
    };
    // With two readers attached the valid indexes are 0 and 1, so 3 is out of range.
    const Case cases[] = {
        {"3", 11, "rvcap: no reader at index 3 (2 attached)\n"},
        {"1ace:00ff", 12, "rvcap: no reader with USB ID 1ace:00ff\n"},
        {"{deadbeef}", 13, "rvcap: no reader with serial number {deadbeef}\n"},
    };
    ScratchDir scratch;
    ReaderDescription readers(scratch, TwoReaders());
    for (const Case &c : cases) {
        RvcapRun run = RunRvcap({"finger", c.reader});
        // Not fatal, so one wrong form does not hide the results of the others. Stderr is compared
        // whole, which means that nothing else may be printed there.
        EXPECT_EQ(run.exit_code, c.exit_code) << c.reader << "\n" << Describe(run);
        EXPECT_EQ(run.err, c.sentence) << c.reader;
    }
}

TEST(RvcapFailures, NoReaderAttached)
{
    ScratchDir scratch;
    // A description with only a comment in it is accepted and gives an empty machine. The sentence
    // is therefore the bare one, without the simulator's complaint that a rejected description
    // adds.
    ReaderDescription readers(scratch, "# a machine without readers\n");
    RvcapRun run = RunRvcap({"capture", "0"});
    EXPECT_EQ(run.exit_code, 10) << Describe(run);
    EXPECT_EQ(run.err, "rvcap: no reader is attached\n");
}

TEST(RvcapFailures, ReaderWithoutExtensionUnitIsNotOpened)
{
    ScratchDir scratch;
    ReaderDescription readers(scratch, OneReader("xu_node = none\n"));
    // Exit code 21 and not 2 also shows that --every 0 is no usage error: the command line was
    // accepted and the run got as far as opening the reader.
    RvcapRun run = RunRvcap({"capture", "0", "--frames", "1", "--every", "0"});
    EXPECT_EQ(run.exit_code, 21) << Describe(run);
    EXPECT_EQ(run.err,
              "rvcap: the reader could not be opened: its capture graph could not be built or its extension unit "
              "was not found\n");
}

// Two runs with the same command, one while the reader is held and one after it is let go. The
// second shows that the first failed because of the holder and not because of the description or
// the command.
TEST(RvcapFailures, ReaderInUseByAnotherProcess)
{
    ScratchDir scratch;
    ReaderDescription readers(scratch, TwoReaders());
    {
        rvtest::ReaderHeldElsewhere holder;
        // Without a reader that is really held, the run below would succeed and the failure would
        // point at the wrong place.
        ASSERT_TRUE(holder.Holding());

        RvcapRun run = RunRvcap({"finger", "0"});
        EXPECT_EQ(run.exit_code, 20) << Describe(run);
        EXPECT_EQ(run.err, "rvcap: the reader is in use by another process\n");

        // The holder has to report a proper end here, otherwise a failure of the second run could
        // come from a reader that was never let go.
        EXPECT_EQ(holder.Release(), 0);
    }
    // Let go of, the reader opens again.
    RvcapRun again = RunRvcap({"finger", "0"});
    EXPECT_EQ(again.exit_code, 0) << Describe(again);
}

TEST(RvcapFailures, HangingExtensionUnitEndsWithItsSentenceInsteadOfHanging)
{
    ScratchDir scratch;
    ReaderDescription readers(scratch, OneReader("xu = hang\n"));
    // A sensor register, the finger register and the flash are reached through the extension unit,
    // so each of these commands has to give up by itself. A run that did hang would be cut off by
    // RunRvcap's time limit and come back with exit code -1000, which fails the check for 50.
    for (const std::vector<std::string> &command :
         {std::vector<std::string>{"sensor", "0", "f000"}, std::vector<std::string>{"finger", "0", "1"},
          std::vector<std::string>{"flash", "0", "0", "64"}}) {
        RvcapRun run = RunRvcap(command);
        EXPECT_EQ(run.exit_code, 50) << command[0] << "\n" << Describe(run);
        EXPECT_EQ(run.err,
                  "rvcap: the extension unit did not complete the request: it reported an error or gave no "
                  "answer within 500 ms\n")
            << command[0];
    }
}

TEST(RvcapUsage, BadCommandLinesAreRefusedBeforeAnyReaderIsTouched)
{
    // Several lines sit just past a limit: sensor addresses are hex, so 10000 is one more than
    // ffff, and the value 100 is one more than the byte ff. Others lack a part, such as the height
    // in 640 or the number after --frames, ask for nothing with a zero, carry a word too many, or
    // give a register range that runs backwards, ff-10.
    const std::vector<std::vector<std::string>> command_lines = {
        {},
        {"nosuch"},
        {"capture"},
        {"capture", "0", "--frames", "0"},
        {"capture", "0", "--format", "640"},
        {"capture", "0", "--bogus"},
        {"capture", "0", "--frames"},
        {"sensor", "0", "10000"},
        {"sensor", "0", "f000", "100"},
        {"finger", "0", "xyz"},
        {"flash", "0", "0", "0"},
        {"flash", "0", "0"},
        {"formats", "0", "1"},
        {"doctor", "--seconds", "0"},
        {"doctor", "0", "1"},
        {"record", "0"},
        {"record", "0", "--out", "x", "--registers", "ff-10"},
        {"record", "0", "--out", "x", "--frames", "1"},
    };
    ScratchDir scratch;
    // On this machine a run that got past the command line would end with 10 for no reader, so
    // exit code 2 proves that it stopped earlier.
    ReaderDescription readers(scratch, "# no readers: a usage error must not get as far as looking\n");
    for (const auto &words : command_lines) {
        RvcapRun run = RunRvcap(words);
        // Joins the words for the failure message only; for the first entry, without any words, it
        // stays empty.
        std::string line;
        for (const auto &word : words)
            line += word + " ";
        EXPECT_EQ(run.exit_code, 2) << line << "\n" << Describe(run);
        // Searching backwards from position 0 can match only at the start, so this asks whether
        // stderr begins with the prefix, whatever sentence follows.
        EXPECT_EQ(run.err.rfind("rvcap: ", 0), 0u) << line << "\n" << Describe(run);
    }
}

TEST(RvcapUsage, EveryCommandHasHelp)
{
    // Whether the help explains READER's forms (index, VID:PID, serial number): not where
    // there is no READER, nor for truth, whose READER is the simulator's position.
    const struct {
        const char *command;
        bool reader_forms;
    } commands[] = {{"list", false},  {"formats", true}, {"capture", true}, {"sensor", true},
                    {"finger", true}, {"flash", true},   {"demo", true},    {"doctor", true},
                    {"record", true}, {"view", true},    {"truth", false}};
    for (const auto &c : commands) {
        // No ReaderDescription is made in this test, as --help has to succeed whichever readers
        // there are.
        RvcapRun run = RunRvcap({c.command, "--help"});
        EXPECT_EQ(run.exit_code, 0) << c.command;
        EXPECT_EQ(run.out.rfind(std::string("usage: rvcap ") + c.command, 0), 0u) << c.command << "\n" << Describe(run);
        // Compares two truth values, so the test fails when the explanation is missing where it
        // belongs and also when it turns up for list or truth.
        EXPECT_EQ(run.out.find("READER is the reader's index in \"rvcap list\"") != std::string::npos, c.reader_forms)
            << c.command << "\n" << run.out;
    }
}

// One bad key spoils the whole description and leaves no readers. The exit code is the same 10 as
// for an empty machine, and what tells the two apart is the text after the semicolon, with the
// line and the key.
TEST(RvcapFailures, EmptyMachineSaysWhatTheSimulatorRefusedAndExitsAsNoReader)
{
    ScratchDir scratch;
    ReaderDescription readers(scratch, "[reader]\nfoo = 1\n");
    // list is among them: with nothing to list it fails like the commands that need a reader.
    for (const std::vector<std::string> &args : {std::vector<std::string>{"list"}, {"capture", "0"}, {"truth", "0"}}) {
        RvcapRun run = RunRvcap(args);
        EXPECT_EQ(run.exit_code, 10) << args[0] << "\n" << Describe(run);
        EXPECT_NE(run.err.find("rvcap: no reader is attached; the simulator says: RVSIM_READERS: "), std::string::npos)
            << Describe(run);
        EXPECT_NE(run.err.find("line 2: unknown key 'foo'"), std::string::npos) << Describe(run);
    }
}

TEST(RvcapTruth, WritesTheMinutiaeAsJsonAndAsAnIsoRecordPerReader)
{
    ScratchDir scratch;
    // The two fingers differ in number and in pattern, which the comparison of the two records at
    // the end depends on.
    ReaderDescription readers(scratch, "[reader]\nserial = " + Serial('A') + "\nfinger = 1 whorl\n[reader]\nserial = " +
                                           Serial('B') + "\nfinger = 2 right_loop\n");
    std::vector<std::string> records;
    for (const char *reader : {"0", "1"}) {
        const std::string out = scratch.FileUtf8(rvtest::WidenUtf8(std::string("truth") + reader));
        RvcapRun run = RunRvcap({"truth", reader, "--out", out, "--impressions", "3"});
        ASSERT_EQ(run.exit_code, 0) << Describe(run);
        const std::string json = rvtest::ReadWholeFile(rvtest::WidenUtf8(out + "\\truth.json"));
        const std::string iso = rvtest::ReadWholeFile(rvtest::WidenUtf8(out + "\\minutiae.fmr"));
        // The fixed parts of the record take 30 bytes, and the checks below index into them.
        ASSERT_GE(iso.size(), 30u);
        // The length is given because the text holds zero bytes; without it the string would end
        // after "FMR".
        EXPECT_EQ(iso.substr(0, 8), std::string("FMR\0 20\0", 8));
        // Byte 27 is the number of minutiae, and each takes six bytes: 40 of them would make a
        // record of 30 + 240 = 270 bytes.
        const std::size_t minutiae = static_cast<unsigned char>(iso[27]);
        EXPECT_EQ(iso.size(), 30 + 6 * minutiae);
        std::size_t in_json = 0;
        // Counts the minutiae of the JSON by a key that has to occur once for each of them, so it
        // must come to the same number as in the record.
        for (std::size_t at = json.find("\"angle_degrees\""); at != std::string::npos; at = json.find("\"angle_degrees\"", at + 1))
            ++in_json;
        EXPECT_EQ(in_json, minutiae);
        EXPECT_GE(minutiae, 20u);
        // The last of the three impressions asked for is described in the JSON too.
        EXPECT_NE(json.find("\"number\": 3"), std::string::npos);
        EXPECT_NE(run.out.find("reader " + std::string(reader) + ": " + std::to_string(minutiae) + " minutiae"),
                  std::string::npos)
            << run.out;
        records.push_back(iso);
    }
    EXPECT_NE(records[0], records[1]);

    // Two readers have the positions 0 and 1, so 2 is the first one beyond. It ends with the same
    // code as an index that is too high for the finger command.
    RvcapRun beyond = RunRvcap({"truth", "2"});
    EXPECT_EQ(beyond.exit_code, 11) << Describe(beyond);
}

TEST(RvcapCapture, ThreeReadersShowThreeDifferentFingers)
{
    ScratchDir scratch;
    // The entries differ in their serial numbers alone and name no finger, so different pictures
    // have to come from what the simulator does by default.
    ReaderDescription readers(scratch, "[reader]\nserial = " + Serial('A') + "\n[reader]\nserial = " + Serial('B') +
                                           "\n[reader]\nserial = " + Serial('C') + "\n");
    ComApartment com;
    std::vector<std::vector<BYTE>> images;
    for (const char *reader : {"0", "1", "2"}) {
        const std::string out = scratch.FileUtf8(rvtest::WidenUtf8(std::string("r") + reader));
        // With two frames and --every 2 a single file is written, frame-0002.png.
        RvcapRun run = RunRvcap({"capture", reader, "--format", "640x480", "--frames", "2", "--every", "2", "--finger",
                                 "1", "--out", out});
        ASSERT_EQ(run.exit_code, 0) << Describe(run);
        rvtest::DecodedImage image = rvtest::DecodePng(rvtest::WidenUtf8(out + "\\frame-0002.png"));
        ASSERT_TRUE(image.is_gray8);
        images.push_back(image.pixels);
    }
    // No two readers with the same picture: one pixel in twenty or more differs by far more
    // than the sensor's noise could make it.
    for (std::size_t i = 0; i < images.size(); ++i) {
        for (std::size_t j = i + 1; j < images.size(); ++j) {
            std::size_t differing = 0;
            // All images are 640x480, so one index fits both. BYTE values are widened to int
            // before the subtraction, which lets the difference be negative until abs takes its
            // size.
            for (std::size_t p = 0; p < images[i].size(); ++p)
                differing += std::abs(images[i][p] - images[j][p]) > 40;
            // An image has 307200 pixels, so more than 15360 of them must differ by more than 40
            // levels.
            EXPECT_GT(differing, images[i].size() / 20) << i << " and " << j;
        }
    }
}

TEST(RvcapCapture, AFingerPlacedByTheTimelineLandsOnTheGreyField)
{
    // The stream's first frame comes at its start, a second before the finger lands; at
    // 30 frames per second the 60th cannot come before 1.97 s, after the landing's 300 ms.
    ScratchDir scratch;
    // The finger lies on the sensor from second 1 to second 600, long past the end of this
    // capture.
    ReaderDescription readers(scratch, OneReader("placements = 1-600\n"));
    const std::string out = scratch.FileUtf8(L"timeline");
    RvcapRun run = RunRvcap({"capture", "0", "--format", "640x480", "--frames", "60", "--every", "1", "--out", out});
    ASSERT_EQ(run.exit_code, 0) << Describe(run);
    ComApartment com;
    // Gives the set of grey levels in one saved frame. The check inside is not fatal because
    // gtest's fatal checks need a function that returns nothing.
    auto levels = [&](const wchar_t *name) {
        rvtest::DecodedImage image = rvtest::DecodePng(scratch.File(std::wstring(L"timeline\\") + name));
        EXPECT_TRUE(image.is_gray8) << rvtest::NarrowUtf8(name);
        // Leaves out four pixels at either end, which covers the sequence number's bytes there;
        // they would add levels to an otherwise flat frame.
        return std::set<BYTE>(image.pixels.begin() + 4, image.pixels.end() - 4);
    };
    // Before the finger lands the field holds a single level, 0x80, and once it has landed the
    // ridges spread over more than 64.
    EXPECT_EQ(levels(L"frame-0001.png"), std::set<BYTE>{0x80});
    EXPECT_GT(levels(L"frame-0060.png").size(), 64u);
}
