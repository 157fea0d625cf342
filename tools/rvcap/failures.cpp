/*
 * Turns failure codes and library result values into thrown Failure objects. The Check functions
 * compare a library result with the rvuvc constants and hand a bad one to Fail, which looks up the
 * code's row, formats its sentence with the caller's arguments and throws. The help listing is
 * printed from the same table, so a row added there shows up in both places. Nothing here keeps
 * state between calls.
 */
#include "failures.h"

#include <cstdarg>
#include <cstdint>

#include "rvuvc.h"

namespace rvcap {
namespace {

// The sentence is a runtime format string, so its placeholders and the arguments at the Fail calls
// must be changed together. The meaning is printed as plain text and takes no arguments.
struct FailureRow {
    Exit code;
    const char *sentence;   // printf format; the arguments are given where Fail is called
    const char *meaning;    // for the exit-code list of --help
};

// The one list of what rvcap reports. Codes are grouped by tens: readers 1x, opening 2x,
// formats 3x, streaming 4x, extension unit 5x, files 6x, doctor's verdict 7x.
constexpr FailureRow kFailures[] = {
    {Exit::kInternal, "internal error: %s", "rvcap itself failed (out of memory, ...)"},
    {Exit::kUsage, "%s", "the command line is wrong"},
    {Exit::kComUnavailable, "COM could not be initialised on this thread (0x%08X)",
     "COM could not be initialised"},
    {Exit::kNoReaders, "no reader is attached%s", "no reader is attached"},
    {Exit::kNoReaderAtIndex, "no reader at index %d (%d attached)", "no reader at that index"},
    {Exit::kNoReaderWithId, "no reader with USB ID %04x:%04x", "no reader with that VID:PID"},
    {Exit::kNoReaderWithSerial, "no reader with serial number %s", "no reader with that serial number"},
    {Exit::kNotOnSimulator, "%s works only on the simulator (rvcap in bin/sim/)", "the command needs the simulator"},
    {Exit::kInUse, "the reader is in use by another process", "the reader is in use by another process"},
    {Exit::kOpenFailed,
     "the reader could not be opened: its capture graph could not be built or its extension unit "
     "was not found",
     "the reader could not be opened"},
    {Exit::kReaderUnregistered, "the reader is no longer registered (it was unplugged)",
     "the reader left the registry"},
    {Exit::kFormatNotOffered, "the reader does not offer %dx%d frames", "the frame size is not offered"},
    {Exit::kFormatNotYuy2, "the reader's %dx%d frames have %d bits per pixel, not the 16 of YUY2",
     "the frames are not YUY2"},
    {Exit::kStartFailed, "the stream could not be started", "the stream could not be started"},
    {Exit::kNoFrame, "no frame within %u ms", "no frame arrived in time"},
    {Exit::kStreamLost, "the stream ended: the reader was lost or the capture failed",
     "the stream ended"},
    {Exit::kFrameSizeWrong, "the reader delivered a frame of %d bytes where %d were expected",
     "a frame had the wrong size"},
    {Exit::kStopFailed, "the stream could not be stopped", "the stream could not be stopped"},
    {Exit::kXuFailed,
     "the extension unit did not complete the request: it reported an error or gave no answer "
     "within 500 ms",
     "the extension unit failed the request"},
    {Exit::kXuTimeout, "the extension unit did not answer in time", "no extension-unit answer within 2000 ms"},
    {Exit::kXuNoWorker, "the extension unit's worker is not running", "the extension unit's worker is not running"},
    {Exit::kXuUnexpected, "the extension unit request failed with 0x%08X", "another extension-unit failure"},
    {Exit::kFileWrite, "could not write %s: %s", "a file could not be written"},
    {Exit::kPngEncode, "could not encode %s as PNG (0x%08X)", "a PNG could not be encoded"},
    {Exit::kDoctorWarnings, "doctor found %u warning%s and no failure", "doctor: warnings, no failure"},
    {Exit::kDoctorFailures, "doctor found %u failure%s", "doctor: at least one check failed"},
};

// A linear search that returns the first match. kOk has no row, so it yields null.
const FailureRow *RowOf(Exit code)
{
    for (const auto &row : kFailures)
        if (row.code == code)
            return &row;
    return nullptr;
}

}  // namespace

// The arguments must match the row's placeholders in number, order and type: kFormatNotOffered
// needs two ints, kFileWrite two C strings. Even kNoReaders takes a string, empty when there is
// nothing to add.
void Fail(Exit code, ...)
{
    const FailureRow *row = RowOf(code);
    // This text stays in place when the code has no row. A longer formatted sentence is cut to
    // 1023 characters.
    char sentence[1024] = "unknown failure";
    if (row) {
        va_list args;
        va_start(args, code);
        std::vsnprintf(sentence, sizeof sentence, row->sentence, args);
        va_end(args);
    }
    // Failure holds its own std::string, so neither this buffer nor the caller's temporary strings
    // need to outlive the throw.
    throw Failure(code, sentence);
}

void PrintExitCodes(std::FILE *out)
{
    // Success is written by hand because the table holds failures only; the other lines follow in
    // table order.
    std::fprintf(out, "Exit codes:\n   0  success\n");
    for (const auto &row : kFailures)
        std::fprintf(out, "  %2d  %s\n", static_cast<int>(row.code), row.meaning);
}

void CheckOpen(int result)
{
    switch (result) {
    case CAMERA_OK:
    case CAMERA_ALREADY_OPEN:   // already open in this process: usable all the same
        return;
    // The cases need no break: Fail is declared noreturn and leaves by throwing.
    case CAMERA_IN_USE:
        Fail(Exit::kInUse);
    case CAMERA_UNKNOWN_HANDLE:
        Fail(Exit::kReaderUnregistered);
    default:
        Fail(Exit::kOpenFailed);
    }
}

void CheckSetFormat(int result, int width, int height)
{
    if (result != CAMERA_OK)
        Fail(Exit::kFormatNotOffered, width, height);
}

void CheckStartCapture(int result)
{
    if (result != CAMERA_OK)
        Fail(Exit::kStartFailed);
}

void CheckStopCapture(int result)
{
    if (result != CAMERA_OK)
        Fail(Exit::kStopFailed);
}

// With 614400 bytes expected (640x480 at two bytes a pixel), a result of 614400 is returned,
// 614000 throws kFrameSizeWrong and 0 throws kStreamLost.
int CheckFrame(int result, unsigned timeout_ms, int expected_length)
{
    // Tested before the general check below, so that a timeout keeps its own exit code even if its
    // value is not positive.
    if (result == CAMERA_IMAGE_TIMEOUT)
        Fail(Exit::kNoFrame, timeout_ms);
    if (result <= 0)
        Fail(Exit::kStreamLost);
    if (result != expected_length)
        Fail(Exit::kFrameSizeWrong, result, expected_length);
    return result;
}

// Zero is a valid value, not a failure; only negative results reach the switch.
int CheckXu(int result)
{
    if (result >= 0)
        return result;
    switch (result) {
    case CAMERA_FAILED:
        Fail(Exit::kXuFailed);
    case CAMERA_XU_NO_RESULT:
        Fail(Exit::kXuTimeout);
    case CAMERA_XU_NO_WORKER:
        Fail(Exit::kXuNoWorker);
    default:
        // The cast matches %08X and shows the two's complement bits: -1 is reported as 0xFFFFFFFF.
        Fail(Exit::kXuUnexpected, static_cast<unsigned>(result));
    }
}

}  // namespace rvcap
