// rvcap doctor end to end: a healthy simulated machine, machines made to fail one way each,
// and the JSON document read back by a reader of the format of the test's own.
#include <gtest/gtest.h>

#include <windows.h>

#include <set>

#include "json_value.h"
#include "reader_holder.h"
#include "rvcap_runner.h"
#include "y4m_read.h"

namespace {

using rvtest::DescribeRun;
using rvtest::JsonValue;
using rvtest::ReaderDescription;
using rvtest::RunRvcap;
using rvtest::RvcapRun;
using rvtest::ScratchDir;
using rvtest::TestSerial;

// Exit codes of a doctor run that found at worst a warning, and of one that found a failure. Tests
// of healthy readers accept the first as well as 0; tests with a fault demand the second.
constexpr int kWarnings = 70;
constexpr int kFailures = 71;

// Each of these must appear in the JSON machine array, where further names are allowed. The test
// without readers also expects the summary to say 9 ok, so a new machine check changes that number
// as well as this list.
const char *const kMachineChecks[] = {"windows", "library", "filter_graph", "capture_graph_builder", "sample_grabber",
                                      "null_renderer", "device_enumerator", "com", "tracing"};
// Looked up in the printed report of healthy readers only; DoctorJsonShape does not ask for these
// names. None of them is also a machine check, so a machine line cannot pass for a reader's.
const char *const kReaderChecks[] = {"identity", "key", "in_use", "open", "sizes", "format", "first_frame",
                                     "frame_rate", "frame_length", "one_value", "frame_change", "finger", "sensor",
                                     "xu_latency", "flash", "close"};

// The printed line of check NAME with VERDICT: "  failure  frame_rate   ...".
bool Reported(const std::string &out, const std::string &verdict, const std::string &name)
{
    std::string padded_verdict = verdict;
    // The verdict column is eight wide, so "ok" gains six spaces and "failure" one. The newline in
    // front ties the match to the start of a line, and the space after the name stops a longer
    // name from matching.
    padded_verdict.resize(8, ' ');
    return out.find("\n  " + padded_verdict + " " + name + " ") != std::string::npos;
}

// Returns an empty string when the check fits and otherwise the first thing wrong with it, so a
// test can compare with "" and have the reason printed. The order matters: the kind and the keys
// are established before any member is read.
std::string CheckShape(const JsonValue &check)
{
    static const std::set<std::string> verdicts = {"ok", "warning", "failure"};
    if (check.kind != JsonValue::Kind::kObject || check.members.size() != 5)
        return "a check is not an object of five members";
    // Together with the count of five above, finding all five names also rules out any additional
    // member.
    for (const char *key : {"check", "verdict", "found", "advice", "values"})
        if (!check.Has(key))
            return std::string("a check without \"") + key + "\"";
    if (check["check"].kind != JsonValue::Kind::kString || check["check"].text.empty())
        return "a check's name is not a text";
    if (check["verdict"].kind != JsonValue::Kind::kString || !verdicts.count(check["verdict"].text))
        return "check " + check["check"].text + ": the verdict is not ok, warning or failure";
    if (check["found"].kind != JsonValue::Kind::kString)
        return "check " + check["check"].text + ": found is not a text";
    const bool ok = check["verdict"].text == "ok";
    const auto advice = check["advice"].kind;
    // Works in both directions: an ok that carries advice is rejected, and so is a warning or
    // failure whose advice is null.
    if (ok ? advice != JsonValue::Kind::kNull : advice != JsonValue::Kind::kString)
        return "check " + check["check"].text + ": advice must be null exactly when the verdict is ok";
    if (check["values"].kind != JsonValue::Kind::kObject)
        return "check " + check["check"].text + ": values is not an object";
    // An empty values object passes, since a check may have nothing to measure.
    for (const auto &[key, value] : check["values"].members)
        if (value.kind != JsonValue::Kind::kNumber)
            return "check " + check["check"].text + ": value " + key + " is not a number";
    return {};
}

// The document README describes, checked member by member; empty when it fits. Its
// counts must agree with its checks and its exit code with the process's.
std::string DoctorJsonShape(const std::string &text, int exit_code)
{
    JsonValue root;
    std::string error;
    if (!rvtest::ParseJson(text, root, error))
        return "not JSON: " + error;
    if (root.kind != JsonValue::Kind::kObject || root.members.size() != 5)
        return "the document is not an object of five members";
    for (const char *key : {"format", "version", "machine", "readers", "summary"})
        if (!root.Has(key))
            return std::string("no \"") + key + "\"";
    if (root["format"].text != "rvcap doctor" || root["version"].kind != JsonValue::Kind::kNumber ||
        root["version"].number != 1)
        return "not version 1 of the rvcap doctor document";
    // One tally for the machine and all readers together, compared with the summary at the end.
    // CheckShape runs before each increment, so only these three keys are ever counted.
    std::map<std::string, double> counts = {{"ok", 0}, {"warning", 0}, {"failure", 0}};
    std::set<std::string> machine_names;
    if (root["machine"].kind != JsonValue::Kind::kArray)
        return "machine is not an array";
    for (const JsonValue &check : root["machine"].items) {
        if (std::string why = CheckShape(check); !why.empty())
            return "machine: " + why;
        machine_names.insert(check["check"].text);
        ++counts[check["verdict"].text];
    }
    // Looks for the required names in the set collected above, so neither the order of the checks
    // nor extra ones matter.
    for (const char *name : kMachineChecks)
        if (!machine_names.count(name))
            return std::string("machine: no check ") + name;
    if (root["readers"].kind != JsonValue::Kind::kArray)
        return "readers is not an array";
    // An empty array is accepted, which is what the run without readers relies on. A reader's
    // index must be a number, but its value is not compared with its place in the array.
    for (const JsonValue &reader : root["readers"].items) {
        if (reader.kind != JsonValue::Kind::kObject || reader.members.size() != 3 || !reader.Has("index") ||
            reader["index"].kind != JsonValue::Kind::kNumber || !reader.Has("reader") ||
            reader["reader"].kind != JsonValue::Kind::kString || !reader.Has("checks") ||
            reader["checks"].kind != JsonValue::Kind::kArray)
            return "a reader is not {index, reader, checks}";
        for (const JsonValue &check : reader["checks"].items) {
            if (std::string why = CheckShape(check); !why.empty())
                return "reader " + reader["reader"].text + ": " + why;
            ++counts[check["verdict"].text];
        }
    }
    const JsonValue &summary = root["summary"];
    if (summary.kind != JsonValue::Kind::kObject || summary.members.size() != 5)
        return "summary is not an object of five members";
    for (const char *key : {"readers", "ok", "warnings", "failures", "exit_code"})
        if (!summary.Has(key) || summary[key].kind != JsonValue::Kind::kNumber)
            return std::string("summary: no number ") + key;
    // The summary uses the plurals "warnings" and "failures" where the checks say "warning" and
    // "failure". The numbers are whole counts held in doubles, so comparing them exactly is sound.
    if (summary["readers"].number != static_cast<double>(root["readers"].items.size()) ||
        summary["ok"].number != counts["ok"] || summary["warnings"].number != counts["warning"] ||
        summary["failures"].number != counts["failure"])
        return "summary: the counts disagree with the checks";
    // Ties the document to the real process: a report that says 0 while the process ended with 70
    // is rejected here.
    if (summary["exit_code"].number != exit_code)
        return "summary: exit_code " + std::to_string(summary["exit_code"].number) + ", the process ended with " +
               std::to_string(exit_code);
    return {};
}

TEST(RvcapDoctor, HealthyReadersShowNoFailureAndTheJsonHasItsDocumentedShape)
{
    ScratchDir scratch;
    // The two readers differ on purpose: the first holds 5a in sensor register 0042, which
    // --register 42 must bring back, and the second offers 320x240 alone, so the line with two
    // sizes further down has to come from the first.
    ReaderDescription readers(scratch, "[reader]\nserial = " + TestSerial('A') +
                                           "\nxu = immediate\nsensor.0042 = 5a\n[reader]\nserial = " + TestSerial('B') +
                                           "\nxu = immediate\nformats = 320x240x16\n");
    const std::wstring json = scratch.File(L"report.json");
    RvcapRun run = RunRvcap({"doctor", "--seconds", "2", "--register", "42", "--json", rvtest::NarrowUtf8(json)});
    // A loaded machine may make a healthy reader slow enough for a warning, never fail it.
    ASSERT_TRUE(run.exit_code == 0 || run.exit_code == kWarnings) << DescribeRun(run);
    EXPECT_EQ(run.out.find("  failure "), std::string::npos) << DescribeRun(run);
    EXPECT_NE(run.out.find("== summary: 2 readers checked;"), std::string::npos) << DescribeRun(run);
    EXPECT_NE(run.out.find(", 0 failures\n"), std::string::npos) << DescribeRun(run);
    for (const char *name : kMachineChecks)
        EXPECT_TRUE(Reported(run.out, "ok", name)) << name << "\n" << DescribeRun(run);
    size_t second = run.out.find("== reader 1: ");
    ASSERT_NE(second, std::string::npos) << DescribeRun(run);
    // The report is cut at the heading of reader 1, so that a check printed for one reader cannot
    // stand in for the same check missing from the other. The first part also contains the
    // machine's lines, the second the summary.
    for (const std::string &section : {run.out.substr(0, second), run.out.substr(second - 1)})
        for (const char *name : kReaderChecks)
            EXPECT_TRUE(Reported(section, "ok", name) || Reported(section, "warning", name)) << name << "\n"
                                                                                            << DescribeRun(run);
    // The register number is read as hexadecimal and printed with four digits, matching the
    // sensor.0042 entry in the description.
    EXPECT_NE(run.out.find("sensor register 0042 = 0x5a"), std::string::npos) << DescribeRun(run);
    EXPECT_NE(run.out.find("sizes                 640x480 320x240\n"), std::string::npos) << DescribeRun(run);
    // The simulator's flash at addresses 0..63, (a * 37 + 11) & 0xFF, has CRC-32 ffbae609.
    EXPECT_NE(run.out.find("64 bytes from 0000, CRC-32 ffbae609: 0b30557a"), std::string::npos) << DescribeRun(run);
    EXPECT_EQ(DoctorJsonShape(rvtest::ReadWholeFile(json), run.exit_code), "");
}

// One way to break the simulated machine or its reader, with the evidence the report must then
// show.
struct FaultCase {
    const char *what;
    std::string description;   // the lines of one reader besides its serial
    const char *check;         // the check that must fail
    const char *sentence;      // said in its line or its advice
};

TEST(RvcapDoctor, EachFaultIsNamedInTheReportAndTheExitCode)
{
    // Each description is appended after the reader's serial line. Text that opens with [machine]
    // therefore starts a new section, while the other entries add settings to the reader itself.
    // The slow unit answers after 300 ms, inside the 500 ms limit, so it must be reported for its
    // latency, whereas the hanging one must be reported for giving no answer.
    const FaultCase cases[] = {
        {"graph refuses to run", "[machine]\nfail = Run\n", "first_frame", "the stream could not be started"},
        {"no Sample Grabber for the library", "[machine]\nfail = SampleGrabber\n", "open",
         "could not build the reader's capture graph"},
        {"hanging unit", "xu = hang\n", "finger", "gave no answer within 500 ms"},
        {"slow unit", "xu = pending\nxu_latency_ms = 300\n", "xu_latency", "the library gives up at 500 ms"},
        {"frames slower than the rate", "fps = 30\ngap_ms = 400\n", "frame_rate", "check the USB port or hub"},
    };
    // Every case gets its own scratch folder, so the report read back cannot be left over from the
    // case before. The checks are EXPECTs that carry c.what, so one failing case is named and the
    // rest still run.
    for (const FaultCase &c : cases) {
        ScratchDir scratch;
        ReaderDescription readers(scratch, "[reader]\nserial = " + TestSerial('A') + "\n" + c.description);
        const std::wstring json = scratch.File(L"report.json");
        RvcapRun run = RunRvcap({"doctor", "--seconds", "2", "--json", rvtest::NarrowUtf8(json)});
        EXPECT_EQ(run.exit_code, kFailures) << c.what << "\n" << DescribeRun(run);
        EXPECT_TRUE(Reported(run.out, "failure", c.check)) << c.what << "\n" << DescribeRun(run);
        EXPECT_NE(run.out.find(c.sentence), std::string::npos) << c.what << "\n" << DescribeRun(run);
        // rfind with position 0 matches only at the very start, so nothing may come before this
        // message on the error stream.
        EXPECT_EQ(run.err.rfind("rvcap: doctor found ", 0), 0u) << c.what << "\n" << DescribeRun(run);
        EXPECT_EQ(DoctorJsonShape(rvtest::ReadWholeFile(json), run.exit_code), "") << c.what;
    }
}

// A sensor that sends nothing but zeros, replayed from frames of the test's making: every
// frame one value, and none different from the one before.
TEST(RvcapDoctor, ADeadSensorIsNamedFromItsFrames)
{
    ScratchDir scratch;
    // A single frame of 320 * 240 * 2 = 153600 zero bytes, two bytes for each pixel as in 4:2:2.
    // The length is passed to the string explicitly because the content is made of null
    // characters.
    ASSERT_TRUE(rvtest::WriteWholeFile(scratch.File(L"dead.y4m"), rvtest::WriteY4m422(320, 240, {std::string(320 * 240 * 2, '\0')})));
    // The one format offered has the size of the recorded frame, and the file is named relative to
    // the scratch folder.
    ReaderDescription readers(scratch, "[reader]\nserial = " + TestSerial('A') +
                                           "\nformats = 320x240x16\nxu = immediate\nframes = dead.y4m\n");
    RvcapRun run = RunRvcap({"doctor", "--seconds", "1"});
    EXPECT_EQ(run.exit_code, kFailures) << DescribeRun(run);
    EXPECT_TRUE(Reported(run.out, "failure", "one_value")) << DescribeRun(run);
    EXPECT_NE(run.out.find("are all 0x00"), std::string::npos) << DescribeRun(run);
    EXPECT_NE(run.out.find("the sensor sends no picture"), std::string::npos) << DescribeRun(run);
    EXPECT_TRUE(Reported(run.out, "failure", "frame_change")) << DescribeRun(run);
    // The frames are of the right length and only their content is dead, so this check must stay
    // ok while the two above fail.
    EXPECT_TRUE(Reported(run.out, "ok", "frame_length")) << DescribeRun(run);
}

TEST(RvcapDoctor, AReaderHeldByAnotherProcessIsNamedAndTheOthersAreStillChecked)
{
    ScratchDir scratch;
    ReaderDescription readers(scratch, "[reader]\nserial = " + TestSerial('A') + "\nxu = immediate\n[reader]\nserial = " +
                                           TestSerial('B') + "\nxu = immediate\n");
    rvtest::ReaderHeldElsewhere holder;
    // Doctor must not start until the other process really has the reader; otherwise reader 0
    // would be free and the test would prove nothing.
    ASSERT_TRUE(holder.Holding());

    RvcapRun run = RunRvcap({"doctor", "--seconds", "1"});
    // Released only after doctor has ended, so the reader stays held for the whole run, and before
    // the report is examined, so a failed ASSERT below cannot skip it.
    EXPECT_EQ(holder.Release(), 0);

    EXPECT_EQ(run.exit_code, kFailures) << DescribeRun(run);
    const size_t second = run.out.find("== reader 1: ");
    ASSERT_NE(second, std::string::npos) << DescribeRun(run);
    // Only reader 0 is held. The part before the second heading must show the failure, and the
    // part from there on must show reader 1 as free and measured.
    EXPECT_TRUE(Reported(run.out.substr(0, second), "failure", "in_use")) << DescribeRun(run);
    EXPECT_NE(run.out.find("close the program that uses the reader"), std::string::npos) << DescribeRun(run);
    EXPECT_TRUE(Reported(run.out.substr(second - 1), "ok", "in_use")) << DescribeRun(run);
    // A warning is accepted too, because a loaded machine can slow down a healthy reader.
    EXPECT_TRUE(Reported(run.out.substr(second - 1), "ok", "frame_rate") ||
                Reported(run.out.substr(second - 1), "warning", "frame_rate"))
        << DescribeRun(run);
}

TEST(RvcapDoctor, WithoutReadersTheMachineIsReportedAndItEndsAsEveryCommandDoes)
{
    ScratchDir scratch;
    ReaderDescription readers(scratch, "# no readers\n");
    const std::wstring json = scratch.File(L"report.json");
    RvcapRun run = RunRvcap({"doctor", "--json", rvtest::NarrowUtf8(json)});
    // The missing reader decides the exit code even though every machine check is ok, and the JSON
    // document is still written and must carry the same 10.
    EXPECT_EQ(run.exit_code, 10) << DescribeRun(run);
    EXPECT_EQ(run.err, "rvcap: no reader is attached\n");
    for (const char *name : kMachineChecks)
        EXPECT_TRUE(Reported(run.out, "ok", name)) << name << "\n" << DescribeRun(run);
    EXPECT_NE(run.out.find("== summary: 0 readers checked; 9 ok, 0 warnings, 0 failures\n"), std::string::npos)
        << DescribeRun(run);
    EXPECT_EQ(DoctorJsonShape(rvtest::ReadWholeFile(json), run.exit_code), "");
}

TEST(RvcapDoctor, OneReaderByItsSerial)
{
    ScratchDir scratch;
    // The first reader has the hanging unit that counts as a failure in the fault cases above. An
    // exit code of 0 or 70 therefore shows that it was left out of the run.
    ReaderDescription readers(scratch, "[reader]\nserial = " + TestSerial('A') + "\nxu = hang\n[reader]\nserial = " +
                                           TestSerial('B') + "\nxu = immediate\n");
    RvcapRun run = RunRvcap({"doctor", TestSerial('B'), "--seconds", "1"});
    EXPECT_TRUE(run.exit_code == 0 || run.exit_code == kWarnings) << DescribeRun(run);
    EXPECT_EQ(run.out.find("== reader 0: "), std::string::npos) << DescribeRun(run);
    // The chosen reader keeps its index among all the attached ones: it is still reader 1,
    // although it is the only one checked.
    EXPECT_NE(run.out.find("== reader 1: "), std::string::npos) << DescribeRun(run);
}

}  // namespace
