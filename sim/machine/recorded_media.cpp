/*
 * Turns the media files a description names into bytes held in memory. Load checks the recording's
 * header, then cuts the rest into frames and reorders each from three planes into packed YUY2,
 * which Fill later hands out by index. The flash image takes the same reading path with a smaller
 * limit and no format check. Failures come back as false with the reason in `why`, and a
 * RecordedFrames is complete only once Load has returned true.
 */
#include "machine/recorded_media.h"

#include <algorithm>
#include <cstring>

#include "common/unique_handle.h"
#include "machine/decimal_text.h"

namespace rvsim {
namespace {

// A recording is a few seconds of frames; the limit only keeps a wrong file from taking
// the process's memory.
constexpr unsigned long long kMaxRecordingBytes = 512ull << 20;
constexpr DWORD kFlashBytes = 65536;

std::string Win32Reason(DWORD code) { return "Win32 error " + std::to_string(code); }

// The whole file, or false with the reason.
bool ReadWholeFile(const std::wstring &path, unsigned long long limit, std::string &bytes, std::string &why)
{
    rv::CUniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        why = "cannot open the file (" + Win32Reason(GetLastError()) + ")";
        return false;
    }
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.Get(), &size)) {
        why = "cannot read the file's size (" + Win32Reason(GetLastError()) + ")";
        return false;
    }
    // Checked before the buffer is sized, so an oversized file costs no memory; a file of exactly
    // `limit` bytes passes.
    if (static_cast<unsigned long long>(size.QuadPart) > limit) {
        why = "the file is larger than " + std::to_string(limit) + " bytes";
        return false;
    }
    bytes.assign(static_cast<std::size_t>(size.QuadPart), '\0');
    std::size_t done = 0;
    // ReadFile takes a 32-bit count and may deliver less than asked, so the loop asks for at most
    // 16 MiB and advances by what came. A successful read of 0 bytes means the file ended before
    // its reported size; without that test the loop would not finish. An empty file succeeds with
    // empty `bytes`.
    while (done < bytes.size()) {
        DWORD read = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 24));
        if (!ReadFile(file.Get(), bytes.data() + done, chunk, &read, nullptr) || read == 0) {
            why = "cannot read the file (" + Win32Reason(GetLastError()) + ")";
            return false;
        }
        done += read;
    }
    return true;
}

// One line of the stream's text parts (the header, a FRAME line), without its LF.
bool TakeLine(const std::string &bytes, std::size_t &at, std::string &line)
{
    // `at` and `line` change only on success, leaving `at` just past the LF where the next part
    // starts. The 1024 limit keeps picture data from passing as one long text line.
    const std::size_t end = bytes.find('\n', at);
    if (end == std::string::npos || end - at > 1024)
        return false;
    line = bytes.substr(at, end - at);
    at = end + 1;
    return true;
}

bool PositiveDecimal(const std::string &text, int &value)
{
    long long parsed = 0;
    // 99999 has five digits, so a longer text such as 000640 is refused by its length alone.
    // `value` is left as it was on failure.
    if (text.size() > 5 || !ParseDecimal(text, 99999, parsed) || parsed == 0)
        return false;
    value = static_cast<int>(parsed);
    return true;
}

}  // namespace

bool RecordedFrames::Load(const std::wstring &path, std::string &why)
{
    std::string bytes;
    if (!ReadWholeFile(path, kMaxRecordingBytes, bytes, why))
        return false;
    std::size_t at = 0;
    std::string header;
    if (!TakeLine(bytes, at, header) || header.compare(0, 10, "YUV4MPEG2 ") != 0) {
        why = "not a YUV4MPEG2 file (it must begin with \"YUV4MPEG2 \")";
        return false;
    }
    // Parameters are blank-separated, each a letter and its value; absent colour space
    // means 4:2:0, which does not replay as YUY2 without inventing chroma.
    std::string colour = "420jpeg";
    // Ten is the length of the signature with its blank. The last parameter may have no blank
    // after it; it then runs to the header's end and `begin` passes that end, which stops the
    // loop.
    std::size_t begin = 10;
    while (begin < header.size()) {
        std::size_t end = header.find(' ', begin);
        if (end == std::string::npos)
            end = header.size();
        const std::string word = header.substr(begin, end - begin);
        begin = end + 1;
        if (word.empty())
            continue;
        const std::string value = word.substr(1);
        if (word[0] == 'W' && !PositiveDecimal(value, width_)) {
            why = "the header's width '" + value + "' is not a size from 1 to 99999";
            return false;
        }
        if (word[0] == 'H' && !PositiveDecimal(value, height_)) {
            why = "the header's height '" + value + "' is not a size from 1 to 99999";
            return false;
        }
        if (word[0] == 'C')
            colour = value;
        if (word[0] == 'I' && value != "p" && value != "?") {
            why = "the frames are interlaced (I" + value + "); a reader sends progressive frames";
            return false;
        }
    }
    if (width_ == 0 || height_ == 0) {
        why = "the header gives no width (W) or height (H)";
        return false;
    }
    // Tested after the loop because C may stand anywhere in the header. The match is exact, so
    // C422p10, with two bytes per sample, is refused too.
    if (colour != "422") {
        why = "the frames are C" + colour + ", not planar 4:2:2 (C422), the layout that converts to YUY2 exactly";
        return false;
    }
    if (width_ % 2 != 0) {
        why = "the width " + std::to_string(width_) + " is odd; YUY2 pairs pixels";
        return false;
    }
    // Each chroma plane has half the width and the full height, and the even width makes the
    // halving exact. At 640 x 480 luma is 307200 and each chroma plane 153600: 614400 bytes, the
    // same as in YUY2.
    const std::size_t luma = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
    const std::size_t chroma = luma / 2;
    while (at < bytes.size()) {
        std::string frame_line;
        if (!TakeLine(bytes, at, frame_line) || frame_line.compare(0, 5, "FRAME") != 0 ||
            (frame_line.size() > 5 && frame_line[5] != ' ')) {
            why = "frame " + std::to_string(frames_.size() + 1) + " does not begin with a FRAME line";
            return false;
        }
        // TakeLine leaves `at` no further than the end, so the subtraction cannot wrap. The test
        // must precede the reads through the plane pointers below.
        if (bytes.size() - at < luma + 2 * chroma) {
            why = "frame " + std::to_string(frames_.size() + 1) + " is cut short";
            return false;
        }
        const auto *y = reinterpret_cast<const std::uint8_t *>(bytes.data() + at);
        const std::uint8_t *u = y + luma;
        const std::uint8_t *v = u + chroma;
        std::vector<std::uint8_t> yuy2(2 * luma);
        // Two neighbouring pixels share one U and one V: pair 1 fills bytes 4 to 7 with y[2],
        // u[1], y[3], v[1].
        for (std::size_t pair = 0; pair < chroma; ++pair) {
            yuy2[4 * pair] = y[2 * pair];
            yuy2[4 * pair + 1] = u[pair];
            yuy2[4 * pair + 2] = y[2 * pair + 1];
            yuy2[4 * pair + 3] = v[pair];
        }
        frames_.push_back(std::move(yuy2));
        at += luma + 2 * chroma;
    }
    if (frames_.empty()) {
        why = "the file holds no frame";
        return false;
    }
    return true;
}

void RecordedFrames::Fill(BYTE *sample, LONG size, std::size_t index) const noexcept
{
    // Without frames the modulo below would divide by zero; either case leaves the sample
    // untouched. With 3 frames, index 7 gives frame 1, so a rising index loops the recording.
    if (size <= 0 || frames_.empty())
        return;
    const std::vector<std::uint8_t> &frame = frames_[index % frames_.size()];
    const std::size_t length = static_cast<std::size_t>(size);
    const std::size_t copied = std::min(length, frame.size());
    std::memcpy(sample, frame.data(), copied);
    std::memset(sample + copied, 0, length - copied);
}

bool LoadFlashImage(const std::wstring &path, std::vector<std::uint8_t> &bytes, std::string &why)
{
    std::string raw;
    if (!ReadWholeFile(path, kFlashBytes, raw, why))
        return false;
    // `bytes` keeps its old content when reading fails. A shorter or empty file is accepted at its
    // own length, without padding.
    bytes.assign(raw.begin(), raw.end());
    return true;
}

std::wstring ResolveDescriptionPath(const std::wstring &base, const std::wstring &path)
{
    // A drive letter or a leading slash of either kind counts as absolute and ignores `base`.
    // Otherwise a separator is added only if `base` lacks one: D:\rigs and a.y4m give
    // D:\rigs\a.y4m.
    const bool absolute = (path.size() >= 2 && path[1] == L':') || (!path.empty() && (path[0] == L'\\' || path[0] == L'/'));
    if (absolute || base.empty())
        return path;
    const wchar_t last = base.back();
    return (last == L'\\' || last == L'/') ? base + path : base + L'\\' + path;
}

}  // namespace rvsim
