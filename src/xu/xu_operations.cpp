// Sensor and flash operations: on the caller's thread they only check that the camera is
// open and hand requests to the worker; on the worker they build the extension unit's
// control block and send it through the property transport.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "camera/camera.h"
#include "trace/trace.h"

namespace {

constexpr ULONG kSetFlags = KSPROPERTY_TYPE_SET | KSPROPERTY_TYPE_TOPOLOGY;
constexpr ULONG kGetFlags = KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_TOPOLOGY;

// The camera lock for one request on the worker. While another thread holds it the
// worker waits, but gives way as soon as Stop asks it to end: Close stops the worker while
// holding this very lock.
class CRequestLock {
public:
    explicit CRequestLock(camera &cam) : cam_(cam)
    {
        while (!cam_.TryLock()) {
            if (cam_.worker.StopRequested())
                return;
            Sleep(1);
        }
        held_ = true;
    }
    ~CRequestLock()
    {
        if (held_)
            cam_.Unlock();
    }
    CRequestLock(const CRequestLock &) = delete;
    CRequestLock &operator=(const CRequestLock &) = delete;

    bool Held() const { return held_; }

private:
    camera &cam_;
    bool held_ = false;
};

// Only 16 bits of a register number or flash address reach the device, high byte first.
XuControlBlock MakeBlock(std::uint8_t command, std::int32_t address)
{
    XuControlBlock block{};
    block.command = command;
    block.address_high = static_cast<std::uint8_t>((static_cast<std::uint32_t>(address) >> 8) & 0xFF);
    block.address_low = static_cast<std::uint8_t>(static_cast<std::uint32_t>(address) & 0xFF);
    return block;
}

KSP_NODE MakeProperty(XuControlSelector selector, ULONG node_id)
{
    KSP_NODE property{};
    property.Property.Set = rv::guids::XuPropertySet;
    property.Property.Id = selector;
    property.Property.Flags = kSetFlags;
    property.NodeId = node_id;
    property.Reserved = 0;
    return property;
}

bool IsOpen(camera &cam)
{
    rv::AutoLock lock(cam);
    return cam.opened;
}

}  // namespace

int camera::XuSensorRead(int address)
{
    CTraceScope scope("camera::XuSensorRead", 10);
    if (!IsOpen(*this))
        return -1;
    io_thread_data request{XuOpSensorRead, address, -1, nullptr, 0};
    scope.Message("queue io read worker thread");
    return worker.FireEventAndWait(request);
}

int camera::XuSensorWrite(int address, int value)
{
    CTraceScope scope("camera::XuSensorWrite", 10);
    if (!IsOpen(*this))
        return -1;
    io_thread_data request{XuOpSensorWrite, address, value, nullptr, 0};
    return worker.FireEventAndWait(request);
}

int camera::XuFlashRead(int address, int length, void *destination)
{
    CTraceScope scope("camera::XuFlashRead", 0);
    if (!IsOpen(*this))
        return -1;
    scope.Message("queue io read worker thread.");
    // Widened so that a length near the top of the range cannot overflow.
    const long long chunks = (static_cast<long long>(length) + 7) / 8;
    if (chunks <= 0 || !destination)
        return -1;

    auto *bytes = static_cast<std::uint8_t *>(destination);
    int result = -1;
    for (long long i = 0; i < chunks; ++i) {
        const long long offset = 8 * i;
        const auto chunk_length = static_cast<std::int32_t>(std::min<long long>(length - offset, 8));
        // The device sees 16 address bits; the sum is formed without signed overflow.
        const auto chunk_address =
            static_cast<std::int32_t>(static_cast<std::uint32_t>(address) + static_cast<std::uint32_t>(offset));
        io_thread_data request{XuOpFlashRead, chunk_address, 0, bytes + offset, chunk_length};
        result = worker.FireEventAndWait(request);
        if (result < 0)
            break;
    }
    return result;
}

int camera::XuSensorReadThreadProc(const io_thread_data &request)
{
    CTraceScope scope("camera::XuSensorReadThreadProc", 10);
    CRequestLock lock(*this);
    if (!lock.Held())
        return -1;

    const bool flash = request.operation == XuOpFlashRead;
    XuControlBlock block = MakeBlock(flash ? XuCommandFlashRead : XuCommandSensorRead, request.address);
    KSP_NODE property = MakeProperty(flash ? XuFlashControl : XuSensorControl, xu_node_id);
    ULONG returned = 0;
    if (RvKsProperty(property, block, &returned) != 0)
        return -1;
    property.Property.Flags = kGetFlags;
    if (RvKsProperty(property, block, &returned) != 0)
        return -1;
    // A reply shorter than the block leaves bytes of the request where the answer belongs:
    // a failed transfer, not a register value or flash bytes.
    if (returned < sizeof block)
        return -1;

    if (request.buffer) {
        const int count = std::clamp(request.length, 0, static_cast<int>(sizeof block.data));
        std::memcpy(request.buffer, block.data, static_cast<std::size_t>(count));
    }
    return block.data[0];
}

int camera::XuSensorWriteThreadProc(const io_thread_data &request)
{
    CTraceScope scope("camera::XuSensorWriteThreadProc", 10);
    CRequestLock lock(*this);
    if (!lock.Held())
        return -1;

    XuControlBlock block = MakeBlock(XuCommandSensorWrite, request.address);
    block.data[0] = static_cast<std::uint8_t>(request.value & 0xFF);
    KSP_NODE property = MakeProperty(XuSensorControl, xu_node_id);
    ULONG returned = 0;
    return RvKsProperty(property, block, &returned) == 0 ? 0 : -1;
}
