/*
 * Turns the READER text into a camera handle. ParseReaderSpec decides by the text alone which form
 * it has, and FindReader enumerates the readers and looks that form up, with a separate failure
 * for each kind of miss. The overload taking text joins the two steps and is where a malformed
 * READER becomes a usage failure. DescribeReader goes the other way, from handle to printable
 * text.
 */
#include "reader_selection.h"

#include <cctype>
#include <cstdio>

#include "commands.h"
#include "failures.h"
#include "numbers.h"
#include "simulator_link.h"

namespace rvcap {
namespace {

bool AllDigits(const std::string &text)
{
    if (text.empty())
        return false;
    for (unsigned char c : text)
        if (!std::isdigit(c))
            return false;
    return true;
}

// Serial numbers are compared without their braces and without regard to case: the
// library keeps them braced and in lower case, people type them either way.
std::string NormalisedSerial(const std::string &serial)
{
    std::string text = serial;
    // Braces go only as a pair: "{AB}" becomes "ab", while "{AB" keeps its brace.
    if (text.size() >= 2 && text.front() == '{' && text.back() == '}')
        text = text.substr(1, text.size() - 2);
    for (char &c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

std::optional<ReaderSpec> ParseReaderSpec(const std::string &text)
{
    ReaderSpec spec;
    // Tested first, so "12345678" is an index and "{12345678}" a serial number. Digits too large
    // for an int are refused, not tried as a serial number.
    if (AllDigits(text)) {
        auto index = ParseDecimal(text, 0, 0x7FFFFFFF);
        if (!index)
            return std::nullopt;
        spec.kind = ReaderSpec::Kind::kIndex;
        spec.index = static_cast<int>(*index);
        return spec;
    }
    auto colon = text.find(':');
    // A colon settles the form: if either half is not hexadecimal up to FFFF, the text is refused
    // and not tried as a serial number. The limit also makes the casts to 16 bits lossless.
    if (colon != std::string::npos) {
        auto vid = ParseHex(text.substr(0, colon), 0xFFFF);
        auto pid = ParseHex(text.substr(colon + 1), 0xFFFF);
        if (!vid || !pid)
            return std::nullopt;
        spec.kind = ReaderSpec::Kind::kUsbId;
        spec.vid = static_cast<std::uint16_t>(*vid);
        spec.pid = static_cast<std::uint16_t>(*pid);
        return spec;
    }
    // Refuses empty text and "{}", which would leave nothing to compare.
    if (NormalisedSerial(text).empty())
        return std::nullopt;
    spec.kind = ReaderSpec::Kind::kSerial;
    // Kept as typed, so the failure can quote the user's own text; FindReader normalises it when
    // comparing.
    spec.serial = text;
    return spec;
}

camera *FindReader(const ReaderSpec &spec)
{
    // Enumerates anew on each call, so the count and the lookups below work on the current
    // readers.
    camera_device_enumerate(nullptr, 0);
    int count = camera_device_count();
    if (count <= 0)
        Fail(Exit::kNoReaders, SimulatorNote().c_str());
    switch (spec.kind) {
    case ReaderSpec::Kind::kIndex:
        if (camera *cam = camera_get_by_index(spec.index))
            return cam;
        // Fail throws, so control doesn't run on into the next case; the same holds for the cases
        // below.
        Fail(Exit::kNoReaderAtIndex, spec.index, count);
    case ReaderSpec::Kind::kUsbId:
        if (camera *cam = camera_get_by_vid_pid(spec.vid, spec.pid))
            return cam;
        Fail(Exit::kNoReaderWithId, spec.vid, spec.pid);
    case ReaderSpec::Kind::kSerial:
        for (int i = 0; i < count; ++i) {
            camera *cam = camera_get_by_index(i);
            // A reader without a handle or serial number is passed over and the search goes on;
            // the first match wins.
            const char *serial = cam ? camera_get_serialnumber(cam) : nullptr;
            if (serial && NormalisedSerial(serial) == NormalisedSerial(spec.serial))
                return cam;
        }
        Fail(Exit::kNoReaderWithSerial, spec.serial.c_str());
    }
    Fail(Exit::kUsage, "unknown kind of reader");
}

}  // namespace rvcap

namespace rvcap {

camera *FindReader(const std::string &text)
{
    auto spec = ParseReaderSpec(text);
    if (!spec)
        Fail(Exit::kUsage, ("\"" + text + "\" names no reader: give an index, VID:PID in hexadecimal, or a "
                            "serial number")
                               .c_str());
    return FindReader(*spec);
}

std::string DescribeReader(camera *cam)
{
    const char *product = camera_get_product_name(cam);
    const char *serial = camera_get_serialnumber(cam);
    // Four digits, a colon, four digits and the terminator take 10 of the 16 bytes.
    char ids[16];
    std::snprintf(ids, sizeof ids, "%04x:%04x", camera_get_vid(cam), camera_get_pid(cam));
    std::string text = (product && *product) ? product : "reader";
    text += std::string(" (") + ids;
    if (serial && *serial)
        text += std::string(", serial ") + serial;
    return text + ")";
}

}  // namespace rvcap

namespace rvcap {

// Printed by the overview and by the help of commands that take a READER; it describes the rules
// of ParseReaderSpec and has to change with them.
const char kReaderHelp[] =
    "READER is the reader's index in \"rvcap list\" (0 is the first), its USB ID as\n"
    "VID:PID in hexadecimal (1ace:000d), or its serial number ({00000001}; the braces\n"
    "may be left out unless the serial number is all digits).\n";

}  // namespace rvcap
