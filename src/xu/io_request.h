#pragma once
// The records of one extension-unit request: what a caller hands to the worker, and the
// 11-byte control block the reader's extension unit exchanges.
#include <cstdint>

namespace rv {

enum class XuOperation : std::int32_t {
    SensorRead = 1,
    SensorWrite = 2,
    FlashRead = 3,
};

struct io_thread_data {
    XuOperation operation;
    std::int32_t address;     // register number or flash address of the chunk
    std::int32_t value;       // byte to write (low 8 bits)
    std::uint8_t *buffer;     // destination of a flash chunk
    std::int32_t length;      // bytes of the chunk to copy, 1 to 8
};

#pragma pack(push, 1)
struct XuControlBlock {
    std::uint8_t command;
    std::uint8_t address_high;
    std::uint8_t address_low;
    std::uint8_t data[8];
};
#pragma pack(pop)
static_assert(sizeof(XuControlBlock) == 11, "the extension unit exchanges 11 bytes");

enum XuControlSelector : std::uint32_t {
    XuFlashControl = 3,
    XuSensorControl = 7,
};

enum class XuCommand : std::uint8_t {
    SensorRead = 0x01,
    SensorWrite = 0x81,
    FlashRead = 0x08,
};

inline constexpr int XuFingerRegister = 0xF000;

}  // namespace rv
