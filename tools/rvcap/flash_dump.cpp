/*
 * Fetches a block of flash in one library call and prints bytes as hex beside their text. The two
 * functions share no state; the address given to the printer only labels the lines.
 */
#include "flash_dump.h"

#include "failures.h"

namespace rvcap {

std::vector<unsigned char> ReadFlash(camera *cam, int address, int length)
{
    // The length must not be negative: the cast would turn it into a huge size.
    std::vector<unsigned char> bytes(static_cast<size_t>(length));
    CheckXu(camera_xu_flash_read(cam, address, length, bytes.data()));
    return bytes;
}

void PrintHexDump(std::FILE *out, int address, const std::vector<unsigned char> &bytes)
{
    for (size_t line = 0; line < bytes.size(); line += 16) {
        // Twenty bytes from 0xFFF8 give lines headed fff8 and 0008.
        std::fprintf(out, "%04x ", static_cast<unsigned>(address + line) & 0xFFFF);
        char text[17] = {};
        for (size_t i = 0; i < 16; ++i) {
            if (i == 8)
                std::fputc(' ', out);
            if (line + i < bytes.size()) {
                unsigned char byte = bytes[line + i];
                std::fprintf(out, " %02x", byte);
                text[i] = (byte >= 0x20 && byte < 0x7F) ? static_cast<char>(byte) : '.';
            } else {
                // Three spaces replace each absent byte, keeping the text column of a short last
                // line aligned.
                std::fputs("   ", out);
                text[i] = ' ';
            }
        }
        std::fprintf(out, "  |%s|\n", text);
    }
}

}  // namespace rvcap
