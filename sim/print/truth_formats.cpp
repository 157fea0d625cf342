/*
 * Turns a finger's ground truth into JSON text and binary minutiae records, and parses such
 * records back. Both record writers first reduce their minutiae to one common list and hand it to
 * a single encoder, so master and impression records share rounding, clamping and byte layout. The
 * JSON writers likewise share the helpers for the finger and the transform. The reader walks the
 * encoder's layout with the same size constants, and checks each length before it touches the
 * bytes behind it. Multi-byte fields are big-endian on both sides.
 */
#include "print/truth_formats.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace rvsim::print {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kPixelsPerCm = 197;  // 500 dpi
// Eight bytes of magic and version, four of length, five 16-bit fields and two single bytes: 8 + 4
// + 10 + 2 = 24.
constexpr std::size_t kHeaderSize = 24;
constexpr std::size_t kViewHeaderSize = 4;
constexpr std::size_t kMinutiaSize = 6;
constexpr std::size_t kMaxMinutiae = 255;

// Fixes the JSON's fractional values at two decimals: 12.3456 becomes "12.35". snprintf bounds the
// text to the buffer.
std::string Number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

// Maps a full turn to 256 steps, so pi/2 gives 64. An angle just under a full turn can round to
// 256, which folds back to 0.
int IsoAngle(double radians)
{
    const int steps = static_cast<int>(std::lround(radians / (2 * kPi) * 256));
    // The remainder keeps the sign of a negative angle, hence the second fold: -pi/2 gives -64,
    // then 192.
    return ((steps % 256) + 256) % 256;
}

// High byte first; bits above the low 16 are dropped.
void Put16(std::vector<std::uint8_t> &out, unsigned value)
{
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

void Put32(std::vector<std::uint8_t> &out, std::uint32_t value)
{
    Put16(out, value >> 16);
    Put16(out, value & 0xFFFF);
}

// The caller must have checked that both bytes exist; Get32 likewise needs four.
unsigned Get16(const std::uint8_t *p) { return static_cast<unsigned>(p[0]) << 8 | p[1]; }

std::uint32_t Get32(const std::uint8_t *p) { return static_cast<std::uint32_t>(Get16(p)) << 16 | Get16(p + 2); }

// One minutia as the record stores it: rounded to whole pixels, inside the image.
struct IsoSource {
    double x, y, angle;
    MinutiaType type;
};

// Minutiae beyond the limit are dropped from the end of the list, so the caller's order decides
// which ones stay.
std::vector<std::uint8_t> IsoRecordOf(int width, int height, const std::vector<IsoSource> &minutiae)
{
    const std::size_t count = std::min(minutiae.size(), kMaxMinutiae);
    // The closing 2 is the extended data length, present even when it is zero: no minutiae give 24
    // + 4 + 0 + 2 = 30 bytes, ten give 90. This must match the bytes pushed below, as it is also
    // written into the header.
    const std::size_t length = kHeaderSize + kViewHeaderSize + kMinutiaSize * count + 2;
    std::vector<std::uint8_t> out;
    out.reserve(length);
    // Spelled out as characters because the zero bytes belong to the format and would end a C
    // string early.
    for (char c : {'F', 'M', 'R', '\0', ' ', '2', '0', '\0'})
        out.push_back(static_cast<std::uint8_t>(c));
    Put32(out, static_cast<std::uint32_t>(length));
    Put16(out, 0);  // no certification, device type unreported
    Put16(out, static_cast<unsigned>(width));
    Put16(out, static_cast<unsigned>(height));
    Put16(out, kPixelsPerCm);
    Put16(out, kPixelsPerCm);
    out.push_back(1);  // finger views
    out.push_back(0);  // reserved

    out.push_back(0);    // finger position unknown
    out.push_back(0);    // view 0, live-scan plain impression
    out.push_back(100);  // finger quality: the ground truth
    out.push_back(static_cast<std::uint8_t>(count));
    for (std::size_t i = 0; i < count; ++i) {
        const IsoSource &m = minutiae[i];
        const unsigned type = m.type == MinutiaType::Ending ? 1 : 2;
        // Rounding can step over the edge: in a frame 300 wide, 299.6 becomes 300 and is pulled
        // back to 299. The inner max keeps the upper bound from falling below the lower one when
        // the width is 0.
        const long x = std::clamp(std::lround(m.x), 0l, static_cast<long>(std::max(width - 1, 0)));
        const long y = std::clamp(std::lround(m.y), 0l, static_cast<long>(std::max(height - 1, 0)));
        // The type takes the top two bits and x the lower 14: an ending at x = 300 is stored as
        // 0x4000 + 0x12C = 0x412C.
        Put16(out, type << 14 | (static_cast<unsigned>(x) & 0x3FFF));
        Put16(out, static_cast<unsigned>(y) & 0x3FFF);
        out.push_back(static_cast<std::uint8_t>(IsoAngle(m.angle)));
        out.push_back(100);
    }
    Put16(out, 0);  // extended data length
    return out;
}

std::string FingerJson(const FingerSpec &spec)
{
    char seed[16];
    // Eight hex digits keep leading zeros, so seed 0x2A reads "0000002a".
    std::snprintf(seed, sizeof seed, "%08x", spec.seed);
    return "{\"seed\": \"" + std::string(seed) + "\", \"class\": \"" + FingerClassName(spec.finger_class) + "\"}";
}

std::string TransformJson(const ImpressionTransform &t)
{
    return "{\"number\": " + std::to_string(t.number) + ", \"rotation_degrees\": " + Number(t.rotation_degrees) +
           ", \"shift_x\": " + Number(t.shift_x) + ", \"shift_y\": " + Number(t.shift_y) + ", \"stick_x\": " +
           Number(t.stick_x) + ", \"stick_y\": " + Number(t.stick_y) + ", \"stick_radius\": " +
           Number(t.stick_radius) + ", \"brake\": " + Number(t.brake) + ", \"drag_x\": " + Number(t.drag_x) +
           ", \"drag_y\": " + Number(t.drag_y) + ", \"torsion_degrees\": " + Number(t.torsion_degrees) +
           ", \"contact_x\": " + Number(t.contact_x) + ", \"contact_y\": " + Number(t.contact_y) +
           ", \"contact_axis_x\": " + Number(t.contact_axis_x) + ", \"contact_axis_y\": " +
           Number(t.contact_axis_y) + ", \"pressure\": " + Number(t.pressure) + "}";
}

}  // namespace

std::string TruthJson(const MasterPrint &master, const std::vector<ImpressionTransform> &impressions)
{
    std::string json = "{\n  \"finger\": " + FingerJson(master.spec) + ",\n";
    json += "  \"master\": {\"width\": " + std::to_string(master.width) + ", \"height\": " +
            std::to_string(master.height) + ", \"dpi\": " + std::to_string(kDotsPerInch) + ", \"area\": {\"centre_x\": " +
            Number(master.area.centre_x) + ", \"centre_y\": " + Number(master.area.centre_y) + ", \"axis_x\": " +
            Number(master.area.axis_x) + ", \"axis_y\": " + Number(master.area.axis_y) + "}},\n";
    json += "  \"singular_points\": [";
    for (std::size_t i = 0; i < master.singular_points.size(); ++i) {
        const SingularPoint &p = master.singular_points[i];
        // The separator is made a std::string first, so that the + joins text rather than adding
        // pointers; it comes before each entry but the first, which leaves no trailing comma.
        json += std::string(i ? ", " : "") + "{\"type\": \"" + (p.core ? "core" : "delta") + "\", \"x\": " + Number(p.x) +
                ", \"y\": " + Number(p.y) + "}";
    }
    json += "],\n  \"minutiae\": [";
    for (std::size_t i = 0; i < master.minutiae.size(); ++i) {
        const Minutia &m = master.minutiae[i];
        json += std::string(i ? "," : "") + "\n    {\"x\": " + std::to_string(m.x) + ", \"y\": " + std::to_string(m.y) +
                ", \"angle_degrees\": " + Number(m.angle * 180 / kPi) + ", \"type\": \"" +
                (m.type == MinutiaType::Ending ? "ending" : "bifurcation") + "\"}";
    }
    // An empty list closes on the line it opened on; otherwise the bracket gets a line of its own.
    json += master.minutiae.empty() ? "],\n" : "\n  ],\n";
    json += "  \"impressions\": [";
    for (std::size_t i = 0; i < impressions.size(); ++i)
        json += std::string(i ? "," : "") + "\n    " + TransformJson(impressions[i]);
    json += impressions.empty() ? "]\n}\n" : "\n  ]\n}\n";
    return json;
}

std::vector<std::uint8_t> IsoMinutiaeRecord(const MasterPrint &master)
{
    std::vector<IsoSource> minutiae;
    for (const Minutia &m : master.minutiae)
        minutiae.push_back({static_cast<double>(m.x), static_cast<double>(m.y), m.angle, m.type});
    return IsoRecordOf(master.width, master.height, minutiae);
}

std::vector<std::uint8_t> IsoImpressionRecord(const std::vector<ImpressionMinutia> &minutiae, int width, int height)
{
    std::vector<IsoSource> visible;
    // Hidden minutiae are left out before the encoder applies its limit, so they take up no places
    // in the record.
    for (const ImpressionMinutia &m : minutiae) {
        if (m.visible)
            visible.push_back({m.x, m.y, m.angle, m.type});
    }
    return IsoRecordOf(width, height, visible);
}

std::string ImpressionJson(const MasterPrint &master, const ImpressionTransform &t, int width, int height)
{
    std::string json = "{\n  \"finger\": " + FingerJson(master.spec) + ",\n";
    json += "  \"frame\": {\"width\": " + std::to_string(width) + ", \"height\": " + std::to_string(height) +
            ", \"dpi\": " + std::to_string(kDotsPerInch) + "},\n";
    json += "  \"transform\": " + TransformJson(t) + ",\n  \"minutiae\": [";
    // The list is derived here from the master and the transform. Hidden entries stay in the JSON
    // with their flag, unlike in the binary record.
    const std::vector<ImpressionMinutia> minutiae = ImpressionMinutiae(master, t, width, height);
    for (std::size_t i = 0; i < minutiae.size(); ++i) {
        const ImpressionMinutia &m = minutiae[i];
        json += std::string(i ? "," : "") + "\n    {\"x\": " + Number(m.x) + ", \"y\": " + Number(m.y) +
                ", \"angle_degrees\": " + Number(m.angle * 180 / kPi) + ", \"type\": \"" +
                (m.type == MinutiaType::Ending ? "ending" : "bifurcation") + "\", \"visible\": " +
                (m.visible ? "true" : "false") + "}";
    }
    json += minutiae.empty() ? "]\n}\n" : "\n  ]\n}\n";
    return json;
}

// The result is built in a local record and moved to out at the very end, so a failed read leaves
// out as it was and sets error instead.
bool ReadIsoMinutiaeRecord(const std::uint8_t *bytes, std::size_t size, IsoRecord &out, std::string &error)
{
    static const std::uint8_t kMagic[8] = {'F', 'M', 'R', 0, ' ', '2', '0', 0};
    if (!bytes || size < kHeaderSize) {
        error = "shorter than a record header";
        return false;
    }
    for (std::size_t i = 0; i < 8; ++i) {
        if (bytes[i] != kMagic[i]) {
            error = "not a finger minutiae record of version 20";
            return false;
        }
    }
    const std::uint32_t length = Get32(bytes + 8);
    // Later checks compare with this stated length, which is now known to lie within the buffer.
    // Bytes after it are ignored.
    if (length < kHeaderSize || length > size) {
        error = "the record length " + std::to_string(length) + " does not fit the " + std::to_string(size) + " bytes";
        return false;
    }
    IsoRecord record;
    record.width = static_cast<int>(Get16(bytes + 14));
    record.height = static_cast<int>(Get16(bytes + 16));
    record.x_resolution = static_cast<int>(Get16(bytes + 18));
    record.y_resolution = static_cast<int>(Get16(bytes + 20));
    if (bytes[22] == 0) {
        error = "the record holds no finger view";
        return false;
    }
    std::size_t at = kHeaderSize;
    if (at + kViewHeaderSize > length) {
        error = "the finger view header is cut";
        return false;
    }
    record.finger_position = bytes[at];
    record.impression_type = bytes[at + 1] & 0x0F;
    record.finger_quality = bytes[at + 2];
    const std::size_t count = bytes[at + 3];
    at += kViewHeaderSize;
    // The 2 reserves room for the extended data length read after the loop. Two minutiae need 28 +
    // 12 + 2 = 42 bytes.
    if (at + count * kMinutiaSize + 2 > length) {
        error = "the record is shorter than its " + std::to_string(count) + " minutiae";
        return false;
    }
    for (std::size_t i = 0; i < count; ++i, at += kMinutiaSize) {
        IsoMinutia m;
        const unsigned first = Get16(bytes + at);
        // The type is passed on as stored, 0 to 3, without rejecting any value.
        m.type = static_cast<int>(first >> 14);
        m.x = static_cast<int>(first & 0x3FFF);
        m.y = static_cast<int>(Get16(bytes + at + 2) & 0x3FFF);
        m.angle = bytes[at + 4];
        m.quality = bytes[at + 5];
        record.minutiae.push_back(m);
    }
    const std::size_t extended = Get16(bytes + at);
    if (at + 2 + extended > length) {
        error = "the extended data runs past the record's end";
        return false;
    }
    out = std::move(record);
    return true;
}

}  // namespace rvsim::print
