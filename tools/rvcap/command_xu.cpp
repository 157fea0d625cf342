// The extension-unit commands:
//   rvcap sensor READER REG [VALUE]
//   rvcap finger READER [VALUE]
//   rvcap flash READER ADDR LEN [--out FILE]
#include <cstdio>

#include "arguments.h"
#include "commands.h"
#include "failures.h"
#include "files.h"
#include "flash_dump.h"
#include "numbers.h"
#include "reader_selection.h"
#include "reader_session.h"

namespace rvcap {
namespace {

// Registers and flash addresses are 16 bits wide; register values 8 bits.
constexpr long long kMaxAddress = 0xFFFF;
// Also the limit for finger register values, which are parsed the same way.
constexpr long long kMaxValue = 0xFF;
// One more than the highest address: a length may cover all 65536 bytes, while an address ends at
// ffff.
constexpr long long kFlashSize = 0x10000;

// Reads one positional word as hexadecimal, or ends the command with a message that names the
// argument and its range. The position counts READER as 0. The callers' limits are at most ffff,
// so the result fits an int.
int HexArgument(const Arguments &args, size_t position, long long max, const char *what)
{
    auto value = ParseHex(args.Positional()[position], max);
    if (!value) {
        char range[64];
        // The limit is printed in hexadecimal like the input, so REG is told "from 0 to ffff".
        std::snprintf(range, sizeof range, "%s needs a hexadecimal number from 0 to %llx", what, max);
        args.Misuse(std::string(range) + ", not \"" + args.Positional()[position] + "\"");
    }
    return static_cast<int>(*value);
}

int RunSensor(const std::vector<std::string> &words)
{
    Arguments args("sensor", words, {});
    args.RequirePositional(2, 3);
    // Both numbers are parsed before the reader is looked for, so a mistyped value neither opens
    // the reader nor writes to it.
    int reg = HexArgument(args, 1, kMaxAddress, "REG");
    // The number of words decides the direction: a third one turns the read into a write.
    bool write = args.Positional().size() == 3;
    int value = write ? HexArgument(args, 2, kMaxValue, "VALUE") : 0;

    ComApartment apartment;
    LibraryUser user;
    camera *cam = FindReader(args.Positional()[0]);
    OpenReader reader(cam);
    if (write) {
        CheckXu(camera_xu_sensor_write(cam, reg, value));
        std::printf("sensor register 0x%04x set to 0x%02x\n", reg, value);
    } else {
        // CheckXu passes a good result through as the register's value, so a failed request is not
        // printed as a reading.
        int read = CheckXu(camera_xu_sensor_read(cam, reg));
        std::printf("sensor register 0x%04x = 0x%02x (%d)\n", reg, read, read);
    }
    return 0;
}

// Works like the sensor command with the register fixed, so VALUE moves up to position 1 and two
// words mean a write.
int RunFinger(const std::vector<std::string> &words)
{
    Arguments args("finger", words, {});
    args.RequirePositional(1, 2);
    bool write = args.Positional().size() == 2;
    int value = write ? HexArgument(args, 1, kMaxValue, "VALUE") : 0;

    ComApartment apartment;
    LibraryUser user;
    camera *cam = FindReader(args.Positional()[0]);
    OpenReader reader(cam);
    if (write) {
        CheckXu(camera_xu_set_finger(cam, value));
        std::printf("finger register set to 0x%02x\n", value);
    } else {
        int read = CheckXu(camera_xu_get_finger(cam));
        std::printf("finger register = 0x%02x (%d)\n", read, read);
    }
    return 0;
}

// Reads the whole range into memory before anything is printed or written.
int RunFlash(const std::vector<std::string> &words)
{
    Arguments args("flash", words, {{"out", true}});
    args.RequirePositional(3, 3);
    int address = HexArgument(args, 1, kMaxAddress, "ADDR");
    // LEN is decimal although ADDR is hexadecimal: "100" means address 256 but a length of 100
    // bytes. A length of 0 is refused.
    auto length = ParseDecimal(args.Positional()[2], 1, kFlashSize);
    if (!length)
        args.Misuse("LEN needs a decimal number from 1 to 65536, not \"" + args.Positional()[2] + "\"");

    ComApartment apartment;
    LibraryUser user;
    camera *cam = FindReader(args.Positional()[0]);
    OpenReader reader(cam);
    // Address and length are limited separately and their sum is not, so ADDR ffff with LEN 2 is
    // accepted; the second byte then comes from address 0, by the wrap the help describes.
    std::vector<unsigned char> bytes = ReadFlash(cam, address, static_cast<int>(*length));
    // The file is opened only after ReadFlash has returned, so a failed read does not replace an
    // earlier dump.
    if (auto out = args.Value("out")) {
        WriteBinaryFile(*out, bytes);
        std::printf("wrote %zu bytes of flash from 0x%04x to %s\n", bytes.size(), address, FullPath(*out).c_str());
    } else {
        PrintHexDump(stdout, address, bytes);
    }
    return 0;
}

}  // namespace

const Command kSensorCommand = {
    "sensor",
    "read or write an image-sensor register",
    "usage: rvcap sensor READER REG [VALUE]\n"
    "\n"
    "Reads the sensor register REG, or writes VALUE to it, through the reader's extension\n"
    "unit. REG (0 to ffff) and VALUE (0 to ff) are hexadecimal, with or without 0x.\n",
    RunSensor,
};

const Command kFingerCommand = {
    "finger",
    "read or write the finger register (sensor register f000)",
    "usage: rvcap finger READER [VALUE]\n"
    "\n"
    "Reads the finger register, or writes VALUE (hexadecimal, 0 to ff) to it. The simulated\n"
    "reader shows a fingerprint while the register is not 0. The register keeps its value\n"
    "only as long as the reader does: on the simulator, for the process that writes it\n"
    "(\"rvcap capture --finger\" and \"rvcap demo\" set it in the same process).\n",
    RunFinger,
};

const Command kFlashCommand = {
    "flash",
    "read bytes of the reader's flash memory",
    "usage: rvcap flash READER ADDR LEN [--out FILE]\n"
    "\n"
    "Reads LEN bytes (decimal, 1 to 65536) of flash memory from ADDR (hexadecimal, 0 to\n"
    "ffff; addresses wrap at 16 bits) and prints them as a hex dump, or writes them to\n"
    "FILE as raw bytes with --out.\n",
    RunFlash,
};

}  // namespace rvcap
