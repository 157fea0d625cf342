// rvcap doctor [READER] [--seconds N] [--format WxH] [--fps N] [--register REG] [--json FILE]
//
// Diagnoses a machine and its readers through the library's exports, as a host meets
// them: every check printed as it is made, with its verdict and, where something is off,
// one sentence of what to do; a summary; an exit code that says whether anything failed.
#include <cstdio>

#include "arguments.h"
#include "commands.h"
#include "doctor_machine.h"
#include "doctor_reader.h"
#include "failures.h"
#include "files.h"
#include "numbers.h"
#include "reader_selection.h"
#include "reader_session.h"
#include "simulator_link.h"

namespace rvcap {
namespace {

// Turns the option words into numbers and a size; a bad value ends in a usage failure through
// args, before any check has run.
DoctorOptions ParseOptions(const Arguments &args)
{
    DoctorOptions options;
    // Only whole seconds are accepted, from 1 to 3600; the cast just fits the field's type.
    options.seconds = static_cast<double>(args.Decimal("seconds", 5, 1, 3600));
    options.expected_fps = static_cast<double>(args.Decimal("fps", 30, 1, 1000));
    options.sensor_register = static_cast<int>(args.Hex("register", 0, 0xFFFF));
    if (auto format = args.Value("format"))
        if (!ParseSize(*format, options.width, options.height))
            args.Misuse("--format needs WIDTHxHEIGHT, such as 640x480, not \"" + *format + "\"");
    return options;
}

// Does nothing without --json. The exit code is passed in because the report is written before the
// command ends, and on the no-reader path it does not come from the report at all.
void WriteJson(const Arguments &args, const DoctorReport &report, int exit_code)
{
    auto path = args.Value("json");
    if (!path)
        return;
    const std::string json = report.Json(exit_code);
    // The text is copied byte for byte into the vector that WriteBinaryFile takes.
    WriteBinaryFile(*path, std::vector<unsigned char>(json.begin(), json.end()));
    std::printf("report written to %s\n", FullPath(*path).c_str());
}

int RunDoctor(const std::vector<std::string> &words)
{
    Arguments args("doctor", words,
                   {{"seconds", true}, {"format", true}, {"fps", true}, {"register", true}, {"json", true}});
    args.RequirePositional(0, 1);
    const DoctorOptions options = ParseOptions(args);
    std::optional<ReaderSpec> only;
    // Without a READER word, only stays empty and every reader is diagnosed. The word is parsed
    // here, ahead of the library, so that one which names no reader is a usage failure and not a
    // failed check.
    if (!args.Positional().empty()) {
        only = ParseReaderSpec(args.Positional()[0]);
        if (!only)
            args.Misuse("\"" + args.Positional()[0] + "\" names no reader");
    }

    DoctorReport report(stdout);
    // Has to come before ComApartment, which sets up COM on this thread; taken later, the check
    // would describe the tool's own setup instead of the state the thread started in.
    Check com_state = ComStateOfThisThread();
    ComApartment apartment;
    LibraryUser user;
    report.BeginMachine();
    // Runs before readers are counted, so the machine section is printed even when none is
    // attached. com_state is moved from and must not be used afterwards.
    CheckMachine(report, std::move(com_state));

    // Asks for no entries and ignores the result; the count and the lookups by index come after
    // it.
    camera_device_enumerate(nullptr, 0);
    const int count = camera_device_count();
    // A negative count is handled like 0. The summary and the JSON file have to be finished first,
    // because Fail does not return.
    if (count <= 0) {
        report.PrintSummary();
        WriteJson(args, report, static_cast<int>(Exit::kNoReaders));
        Fail(Exit::kNoReaders, SimulatorNote().c_str());
    }
    if (only) {
        camera *cam = FindReader(*only);
        int index = 0;
        // Finds the position of the chosen reader by comparing pointers, so the report gets the
        // same index as in a run over all readers. With three readers and a match on the second,
        // index ends at 1; without a match it ends equal to count.
        while (index < count && camera_get_by_index(index) != cam)
            ++index;
        DiagnoseReader(report, cam, index, options);
    } else {
        for (int index = 0; index < count; ++index)
            if (camera *cam = camera_get_by_index(index))
                DiagnoseReader(report, cam, index, options);
    }
    report.PrintSummary();
    const int exit_code = report.ExitCode();
    // Written before the failures below are raised, so the file exists for runs that end with
    // warnings or failures too.
    WriteJson(args, report, exit_code);
    if (exit_code == static_cast<int>(Exit::kDoctorFailures)) {
        const unsigned failures = report.Count(Verdict::kFailure);
        // The last argument is the plural ending: 1 gives "", 2 gives "s".
        Fail(Exit::kDoctorFailures, failures, failures == 1 ? "" : "s");
    }
    // Reached only when the exit code is not the one for failures, so a run with both is reported
    // by its failures if ExitCode ranks them higher.
    if (exit_code == static_cast<int>(Exit::kDoctorWarnings)) {
        const unsigned warnings = report.Count(Verdict::kWarning);
        Fail(Exit::kDoctorWarnings, warnings, warnings == 1 ? "" : "s");
    }
    return 0;
}

}  // namespace

// The exit codes and defaults in this text are literals; they have to be kept in step with the
// Exit values and with ParseOptions.
const Command kDoctorCommand = {
    "doctor",
    "check the machine and its readers and report what is off",
    "usage: rvcap doctor [READER] [--seconds N] [--format WxH] [--fps N] [--register REG]\n"
    "                    [--json FILE]\n"
    "\n"
    "Checks the machine (Windows, the rvuvc.dll loaded, the DirectShow classes the library\n"
    "creates, the thread's COM state, the tracing configuration as the library reads it)\n"
    "and then every reader, or only READER: identity, whether another process holds it,\n"
    "open time, the frame sizes offered, a stream of the largest (or --format) measured\n"
    "for N seconds, the finger and a sensor register, extension-unit latency over 20\n"
    "reads, the first 64 bytes of flash with their CRC-32, close time. Each line has a\n"
    "verdict (ok, warning, failure) and, when something is off, what to do.\n"
    "\n"
    "  --seconds N      how long the stream is measured (default 5)\n"
    "  --format WxH     frame size to stream (default: the largest offered)\n"
    "  --fps N          the rate the reader is rated at (default 30): the library does not\n"
    "                   report the interval a reader announces\n"
    "  --register REG   the sensor register read and timed (hexadecimal, default 0)\n"
    "  --json FILE      also write the report as JSON (see README, \"In the field\")\n"
    "\n"
    "Exit code 0: nothing off; 70: warnings only; 71: a check failed; 10: no reader is\n"
    "attached (after the machine section).\n",
    RunDoctor,
};

}  // namespace rvcap
