#pragma once
// What a reader recorded in the field brings along: its frames, as a YUV4MPEG2 file of
// planar 4:2:2 pictures (what common video tools read), and its flash, as a raw file.
// Both are read whole when the description is parsed, so a file that is missing, damaged
// or of the wrong size refuses the description at its line instead of failing a stream
// later.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace rvsim {

// The frames of a YUV4MPEG2 file, each already in the YUY2 layout a stream sends, so the
// streaming thread only copies.
class RecordedFrames {
public:
    // False with the reason in `why` when the file cannot be read or is not planar 4:2:2
    // of an even width.
    bool Load(const std::wstring &path, std::string &why);

    int Width() const { return width_; }
    int Height() const { return height_; }
    std::size_t Count() const { return frames_.size(); }
    // Frame `index` modulo the count into a sample of `size` bytes: the YUY2 bytes as
    // recorded, a sample larger than a frame padded with zeros.
    void Fill(BYTE *sample, LONG size, std::size_t index) const noexcept;

private:
    int width_ = 0;
    int height_ = 0;
    std::vector<std::vector<std::uint8_t>> frames_;
};

// The bytes of a raw flash image of at most 65,536 bytes; false with the reason.
bool LoadFlashImage(const std::wstring &path, std::vector<std::uint8_t> &bytes, std::string &why);

// PATH as written in a description: a relative path is taken from the description's own
// folder (`base`, empty for a text that came from no file).
std::wstring ResolveDescriptionPath(const std::wstring &base, const std::wstring &path);

}  // namespace rvsim
