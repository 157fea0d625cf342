/*
 * Takes one reader through identity, open, frame size, stream, extension unit and close, adding a
 * Check to the report at each step. DiagnoseReader sets the order: a reader that does not open
 * ends the section, while a size that cannot be set leaves out only the stream. The steps measure
 * first, with a Stopwatch or the stream and extension-unit probes, and then compare the result
 * with the limits below to choose a verdict and advice. The camera stays open from CheckOpen to
 * CheckClose, and the functions between them rely on that.
 */
#include "doctor_reader.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "crc32.h"
#include "failures.h"
#include "frame_sizes.h"
#include "reader_selection.h"
#include "stopwatch.h"
#include "stream_probe.h"
#include "xu_probe.h"

namespace rvcap {
namespace {

// What a healthy reader does, with room for a loaded machine: it opens in well under a
// second, sends its first frame within a few frame periods, keeps its rate, answers its
// extension unit in a few milliseconds (the library gives up on a request at 500 ms), and
// closes in about 200 ms.
constexpr double kSlowOpenMs = 3000;
constexpr double kSlowFirstFrameMs = 1000;
// The two rates are shares of DoctorOptions::expected_fps, not frames per second, so they move
// with the rate the caller expects.
constexpr double kRateWarning = 0.95;
constexpr double kRateFailure = 0.80;
// A slow median only warns, while a single slow answer fails the check: the worst-case limit is
// half of the library's 500 ms.
constexpr double kSlowXuMedianMs = 50;
constexpr double kSlowXuWorstMs = 250;
constexpr unsigned kXuReads = 20;
constexpr int kFlashBytes = 64;
constexpr double kSlowCloseMs = 1500;

// Text beyond 511 characters is cut off. The failure sentences of the probes, whose length is not
// known here, are joined to the result with + instead of passing through the buffer.
std::string Printf(const char *format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// Leaves values empty: a caller with numbers to record sets them before it moves the check into
// the report.
Check Make(const char *name, Verdict verdict, std::string found, std::string advice = {})
{
    return Check{name, verdict, std::move(found), std::move(advice), {}};
}

// Covers both a null pointer and an empty string, since passing null to %s is undefined.
const char *Text(const char *text) { return text && *text ? text : "none"; }

// Runs before the reader is opened, so the identity is in the report even when the open fails.
void CheckIdentity(DoctorReport &report, camera *cam)
{
    const unsigned revision = camera_get_revision(cam);
    // The inner Printf returns a temporary string that lives until the whole expression ends, so
    // its c_str() is still valid while the outer call formats it.
    Check identity = Make("identity", Verdict::kOk,
                          Printf("%s %s, vid:pid %04x:%04x, revision %s, serial %s", Text(camera_get_manufacturer_name(cam)),
                                 Text(camera_get_product_name(cam)), camera_get_vid(cam), camera_get_pid(cam),
                                 revision == 0xFFFF ? "none" : Printf("%04x", revision).c_str(),
                                 Text(camera_get_serialnumber(cam))));
    // The found text says none for a missing revision, but the value stays 65535, so a reader of
    // the JSON has to know that number.
    identity.values = {{"vid", camera_get_vid(cam)}, {"pid", camera_get_pid(cam)}, {"revision", static_cast<double>(revision)}};
    report.Add(std::move(identity));
    report.Add(Make("key", Verdict::kOk, Text(camera_get_filename(cam))));
}

// Opens the reader; false when it could not be (the reason is in the report).
bool CheckOpen(DoctorReport &report, camera *cam)
{
    Stopwatch watch;
    const int result = camera_open(cam);
    // Taken before anything else is called, so the time covers camera_open alone and not the
    // camera_close of the failure path.
    const double elapsed = watch.Milliseconds();
    if (result == CAMERA_IN_USE) {
        report.Add(Make("in_use", Verdict::kFailure, "another process holds the reader",
                        "close the program that uses the reader (a service, another rvcap) and run doctor again"));
        return false;
    }
    // Any result other than CAMERA_IN_USE passes this check, so an open that fails for another
    // reason shows in_use ok followed by a failed open.
    report.Add(Make("in_use", Verdict::kOk, "no other process holds it"));
    if (result != CAMERA_OK && result != CAMERA_ALREADY_OPEN) {
        // DiagnoseReader returns without reaching CheckClose when this function gives false, so
        // the close after a failed open is made here.
        camera_close(cam);
        Check failed = Make("open", Verdict::kFailure, Printf("camera_open answered %d after %.0f ms", result, elapsed),
                            "the library could not build the reader's capture graph or find its extension unit: "
                            "reconnect the reader, look at it in Device Manager, and send the library's trace");
        failed.values = {{"result", result}, {"ms", elapsed}};
        report.Add(std::move(failed));
        return false;
    }
    Check opened = Make("open", Verdict::kOk, Printf("%.0f ms", elapsed));
    if (elapsed > kSlowOpenMs) {
        opened.verdict = Verdict::kWarning;
        opened.advice = Printf("opening takes %.0f ms where a healthy reader needs well under a second: check its "
                               "driver and the USB hub", elapsed);
    }
    opened.values = {{"ms", elapsed}};
    report.Add(std::move(opened));
    return true;
}

// The size to stream: the one asked for, else the largest offered. False when there is none.
bool ChooseSize(DoctorReport &report, camera *cam, const DoctorOptions &options, camera_format &chosen)
{
    // The list serves twice: its sizes are shown so the user can pick one for --format, and its
    // first entry is the default.
    const std::vector<camera_format> offered = OfferedFrameSizes(cam);
    std::string sizes;
    for (const camera_format &format : offered)
        sizes += (sizes.empty() ? "" : " ") + Printf("%dx%d", format.width, format.height);
    if (offered.empty()) {
        report.Add(Make("sizes", Verdict::kFailure, Printf("none of the %zu common sizes", CommonFrameSizes().size()),
                        "the reader offers no frame size the library can stream: check that it sends YUY2"));
        return false;
    }
    Check listed = Make("sizes", Verdict::kOk, sizes);
    listed.values = {{"count", static_cast<double>(offered.size())}};
    report.Add(std::move(listed));

    // Only width and height are filled in. The other fields start at zero, and stride and
    // image_size are read after camera_set_format has been given the structure's address.
    chosen = {};
    chosen.width = options.width ? options.width : offered.front().width;
    // The test is on width for both lines, so the two always come from the same source; a height
    // given without a width is ignored.
    chosen.height = options.width ? options.height : offered.front().height;
    // An asked-for size is not looked up in the offered list: the library's answer decides, and
    // false keeps CheckStream from running.
    if (camera_set_format(cam, &chosen) != CAMERA_OK) {
        report.Add(Make("format", Verdict::kFailure, Printf("%dx%d is not offered", chosen.width, chosen.height),
                        "choose one of the sizes above with --format"));
        return false;
    }
    Check set = Make("format", Verdict::kOk,
                     Printf("%dx%d, stride %d, %d bytes a frame", chosen.width, chosen.height, chosen.stride, chosen.image_size));
    set.values = {{"width", chosen.width}, {"height", chosen.height}, {"image_size", chosen.image_size}};
    report.Add(std::move(set));
    return true;
}

void CheckFrameRate(DoctorReport &report, const StreamMeasure &measure, const DoctorOptions &options)
{
    const double fps = measure.FramesPerSecond();
    Check rate = Make("frame_rate", Verdict::kOk,
                      Printf("%.1f fps over %.1f s (%u frames); %.0f expected", fps, measure.span_ms / 1000,
                             measure.frames, options.expected_fps));
    rate.values = {{"fps", fps}, {"expected_fps", options.expected_fps}, {"frames", measure.frames},
                   {"seconds", measure.span_ms / 1000}};
    // With 30 fps expected the limits are 28.5 and 24: 29 fps passes, 27 is a warning and 23 a
    // failure. The inner test only matters once the outer one has found the rate too low.
    if (fps < kRateWarning * options.expected_fps) {
        rate.verdict = fps < kRateFailure * options.expected_fps ? Verdict::kFailure : Verdict::kWarning;
        rate.advice = Printf("frames arrive at %.1f fps where the reader should send %.0f: check the USB port or hub",
                             fps, options.expected_fps);
    }
    report.Add(std::move(rate));
}

// Adds its three checks whether they pass or not. CheckStream calls it only with at least one
// frame, which the sentences about every frame depend on.
void CheckFrameContent(DoctorReport &report, const StreamMeasure &measure)
{
    Check lengths = Make("frame_length", Verdict::kOk,
                         Printf("every frame %d bytes, the format's image size", measure.expected_length));
    // One frame of another length is enough for a failure; a_wrong_length serves as the example in
    // the text.
    if (measure.wrong_length) {
        lengths.verdict = Verdict::kFailure;
        lengths.found = Printf("%u of %u frames had another length than %d bytes (one: %d)", measure.wrong_length,
                               measure.frames, measure.expected_length, measure.a_wrong_length);
        lengths.advice = "the reader or its driver sends broken frames: update the driver or replace the reader";
    }
    lengths.values = {{"wrong", measure.wrong_length}, {"expected_bytes", measure.expected_length}};
    report.Add(std::move(lengths));

    Check uniform = Make("one_value", Verdict::kOk, "no frame is all one value");
    if (measure.one_value) {
        // one_value is not zero here, so equality means that every frame was blank, which fails;
        // with 3 of 150 frames it is a warning.
        const bool all = measure.one_value == measure.frames;
        uniform.verdict = all ? Verdict::kFailure : Verdict::kWarning;
        uniform.found = Printf("%u of %u frames are all 0x%02x", measure.one_value, measure.frames, measure.a_one_value);
        uniform.advice = all ? "the sensor sends no picture: clean its window, reconnect the reader, or replace it"
                             : "the sensor now and then sends an empty picture: reconnect the reader";
    }
    uniform.values = {{"frames", measure.one_value}};
    report.Add(std::move(uniform));

    Check change = Make("frame_change", Verdict::kOk,
                        Printf("a Y byte changes by %.2f on average from frame to frame; %u frames repeat the one before",
                               measure.mean_change, measure.repeated));
    // The first frame has none before it to repeat, so a stuck sensor gives one repeat fewer than
    // frames: 149 of 150. Without the test for more than one frame, a single frame with 0 repeats
    // would count as stuck.
    if (measure.frames > 1 && measure.repeated == measure.frames - 1) {
        change.verdict = Verdict::kFailure;
        change.advice = "the reader sends the same picture again and again: its sensor is stuck; reconnect it";
    }
    change.values = {{"mean_change", measure.mean_change}, {"repeated", measure.repeated}};
    report.Add(std::move(change));
}

// The content and rate checks work on the figures of one MeasureStream run, so the reader streams
// only once.
void CheckStream(DoctorReport &report, camera *cam, const camera_format &format, const DoctorOptions &options)
{
    StreamLimit limit;
    limit.seconds = options.seconds;
    const StreamMeasure measure = MeasureStream(cam, format, limit);
    // Without a frame there is no rate, length or picture to judge, so the probe's reason is
    // reported and the other stream checks are left out.
    if (measure.frames == 0) {
        report.Add(Make("first_frame", Verdict::kFailure, measure.failure,
                        "the reader streams nothing: reconnect it, try another USB port, and check that DirectShow "
                        "works on this machine"));
        return;
    }
    Check first = Make("first_frame", Verdict::kOk, Printf("%.0f ms after the start", measure.first_frame_ms));
    if (measure.first_frame_ms > kSlowFirstFrameMs) {
        first.verdict = Verdict::kWarning;
        first.advice = Printf("the first frame takes %.0f ms: the reader is slow to start streaming", measure.first_frame_ms);
    }
    first.values = {{"ms", measure.first_frame_ms}};
    report.Add(std::move(first));
    // A stream that broke off after some frames gets a failure here, and the frames that did
    // arrive are still judged below.
    if (!measure.failure.empty())
        report.Add(Make("stream", Verdict::kFailure, Printf("ended after %u frames: ", measure.frames) + measure.failure,
                        "the stream broke off: check the cable, the USB port or hub"));
    CheckFrameRate(report, measure, options);
    CheckFrameContent(report, measure);
}

// Turns one judged answer into a check. The value is recorded only on success, so a failed check
// has empty values rather than a misleading 0.
Check XuCheck(const char *name, const XuAnswer &answer, const std::string &what)
{
    if (answer.Ok()) {
        Check check = Make(name, Verdict::kOk, Printf("%s = 0x%02x", what.c_str(), answer.value));
        check.values = {{"value", answer.value}};
        return check;
    }
    return Make(name, Verdict::kFailure, what + ": " + answer.failure,
                "the extension unit does not answer as it should: reconnect the reader; if that does not help its "
                "firmware needs the maker's attention");
}

// Times kXuReads reads of one sensor register; a failed read ends in a failure without any latency
// figures.
void CheckLatency(DoctorReport &report, camera *cam, int reg)
{
    const XuLatency latency = MeasureXuLatency(cam, reg, kXuReads);
    if (!latency.failure.empty()) {
        // The list holds the reads that succeeded, so the failed one is the next: after 7 round
        // trips the text says read 8 of 20.
        report.Add(Make("xu_latency", Verdict::kFailure,
                        Printf("read %zu of %u failed: ", latency.round_trips_ms.size() + 1, kXuReads) + latency.failure,
                        "the extension unit fails some requests: reconnect the reader"));
        return;
    }
    Check check = Make("xu_latency", Verdict::kOk,
                       Printf("median %.1f ms, worst %.1f ms over %u reads", latency.MedianMs(), latency.WorstMs(), kXuReads));
    // The worst time is tested first because the failure outranks the warning: a median of 60 ms
    // with a worst of 300 ms fails, and with a worst of 100 ms it only warns.
    if (latency.WorstMs() > kSlowXuWorstMs) {
        check.verdict = Verdict::kFailure;
        check.advice = Printf("the extension unit takes up to %.0f ms a request and the library gives up at 500 ms: "
                              "check the USB hub, or the reader's firmware", latency.WorstMs());
    } else if (latency.MedianMs() > kSlowXuMedianMs) {
        check.verdict = Verdict::kWarning;
        check.advice = Printf("the extension unit answers slowly (%.0f ms a request): finger detection will lag",
                              latency.MedianMs());
    }
    check.values = {{"median_ms", latency.MedianMs()}, {"worst_ms", latency.WorstMs()}, {"reads", kXuReads}};
    report.Add(std::move(check));
}

void CheckFlash(DoctorReport &report, camera *cam)
{
    // The buffer has to hold the count passed to camera_xu_flash_read, so both come from
    // kFlashBytes.
    std::vector<unsigned char> bytes(kFlashBytes);
    const XuAnswer answer = JudgeXu(camera_xu_flash_read(cam, 0, kFlashBytes, bytes.data()));
    if (!answer.Ok()) {
        // The 64 is written out in this sentence, so it has to be changed together with
        // kFlashBytes.
        report.Add(Make("flash", Verdict::kFailure, "reading 64 bytes from 0000: " + answer.failure,
                        "the reader's flash cannot be read: reconnect the reader"));
        return;
    }
    // The checksum covers just the bytes printed after it, so the two can be compared with the
    // same stretch of another image.
    const std::uint32_t crc = Crc32(bytes.data(), bytes.size());
    std::string hex;
    for (unsigned char byte : bytes)
        hex += Printf("%02x", byte);
    Check check = Make("flash", Verdict::kOk, Printf("%d bytes from 0000, CRC-32 %08x: ", kFlashBytes, crc) + hex);
    check.values = {{"crc32", crc}, {"bytes", kFlashBytes}};
    report.Add(std::move(check));
}

// The finger register is the gate: the sensor, latency and flash requests are made only after it
// has answered.
void CheckExtensionUnit(DoctorReport &report, camera *cam, const DoctorOptions &options)
{
    const XuAnswer finger = JudgeXu(camera_xu_get_finger(cam));
    Check finger_check = XuCheck("finger", finger, "finger register f000");
    if (!finger.Ok()) {
        // A unit that failed once may be marked by the library: the other requests would
        // only repeat the same sentence.
        finger_check.advice += " (the sensor register, latency and flash checks are left out)";
        report.Add(std::move(finger_check));
        return;
    }
    report.Add(std::move(finger_check));
    report.Add(XuCheck("sensor", JudgeXu(camera_xu_sensor_read(cam, options.sensor_register)),
                       Printf("sensor register %04x", options.sensor_register)));
    // Reads the same register as the check above, so a register that does not answer shows up in
    // both.
    CheckLatency(report, cam, options.sensor_register);
    CheckFlash(report, cam);
}

// Slowness is a warning at most, and the time is the only thing judged.
void CheckClose(DoctorReport &report, camera *cam)
{
    Stopwatch watch;
    camera_close(cam);
    const double elapsed = watch.Milliseconds();
    Check closed = Make("close", Verdict::kOk, Printf("%.0f ms", elapsed));
    if (elapsed > kSlowCloseMs) {
        closed.verdict = Verdict::kWarning;
        closed.advice = Printf("closing takes %.0f ms where about 200 are usual: a host closing it waits that long",
                               elapsed);
    }
    closed.values = {{"ms", elapsed}};
    report.Add(std::move(closed));
}

}  // namespace

// BeginReader comes first because Add files each check under the section opened last; before it,
// the checks would land in the previous section.
void DiagnoseReader(DoctorReport &report, camera *cam, int index, const DoctorOptions &options)
{
    report.BeginReader(index, DescribeReader(cam));
    CheckIdentity(report, cam);
    if (!CheckOpen(report, cam))
        return;
    camera_format format = {};
    if (ChooseSize(report, cam, options, format))
        CheckStream(report, cam, format, options);
    // Runs even when no size could be set or the stream failed, since these requests need an open
    // reader but no frames from it.
    CheckExtensionUnit(report, cam, options);
    // Every path past a successful open ends here, which keeps the reader from staying held after
    // the report; a new early return above would have to close it too.
    CheckClose(report, cam);
}

}  // namespace rvcap
