/*
 * Checks a finger minutiae record held in memory and unpacks it into the caller's structure. The
 * checks go from the shortest possible length to the exact size the minutia count implies, and
 * each makes the reads after it stay inside the string. A failed check leaves its reason in the
 * string, and the header fields may already be written by then.
 */
#include "fmr_read.h"

namespace rvtest {
namespace {

// Every number in the record is big-endian.
unsigned Be(const std::string &bytes, std::size_t at, std::size_t width)
{
    unsigned value = 0;
    for (std::size_t i = 0; i < width; ++i)
        value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

constexpr std::size_t kRecordHeader = 24;
constexpr std::size_t kViewHeader = 4;
constexpr std::size_t kMinutia = 6;
constexpr std::size_t kExtendedLength = 2;

}  // namespace

bool ReadFmr(const std::string &bytes, FmrRecord &record, std::string &why)
{
    if (bytes.size() < kRecordHeader + kViewHeader + kExtendedLength) {
        why = "only " + std::to_string(bytes.size()) + " bytes";
        return false;
    }
    // The length 8 is passed because the literal holds zero bytes; without it the string would end
    // at the first one.
    if (bytes.compare(0, 8, std::string("FMR\0 20\0", 8)) != 0) {
        why = "not \"FMR\" of version \" 20\"";
        return false;
    }
    if (Be(bytes, 8, 4) != bytes.size()) {
        why = "the record says " + std::to_string(Be(bytes, 8, 4)) + " bytes, the file has " + std::to_string(bytes.size());
        return false;
    }
    record.width = static_cast<int>(Be(bytes, 14, 2));
    record.height = static_cast<int>(Be(bytes, 16, 2));
    record.x_resolution = static_cast<int>(Be(bytes, 18, 2));
    record.y_resolution = static_cast<int>(Be(bytes, 20, 2));
    if (Be(bytes, 22, 1) != 1) {
        why = std::to_string(Be(bytes, 22, 1)) + " finger views, not one";
        return false;
    }
    // The count is one byte, so at most 255. Two minutiae put the extended data length at 24 + 4 +
    // 12 = 40, and the record must then be exactly 42 bytes.
    const std::size_t count = Be(bytes, kRecordHeader + 3, 1);
    const std::size_t extended_at = kRecordHeader + kViewHeader + count * kMinutia;
    if (extended_at + kExtendedLength != bytes.size() || Be(bytes, extended_at, 2) != 0) {
        why = std::to_string(count) + " minutiae and no extended data do not make " + std::to_string(bytes.size()) +
              " bytes";
        return false;
    }
    record.minutiae.clear();
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = kRecordHeader + kViewHeader + i * kMinutia;
        FmrMinutia m;
        // The type shares a 16-bit number with x: bytes 41 02 give type 1 and x 0x102, or 258.
        m.type = static_cast<int>(Be(bytes, at, 1) >> 6);
        m.x = static_cast<int>(Be(bytes, at, 2) & 0x3FFF);
        m.y = static_cast<int>(Be(bytes, at + 2, 2) & 0x3FFF);
        m.angle = static_cast<int>(Be(bytes, at + 4, 1));
        m.quality = static_cast<int>(Be(bytes, at + 5, 1));
        record.minutiae.push_back(m);
    }
    return true;
}

}  // namespace rvtest
