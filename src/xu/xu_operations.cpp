// Sensor and flash operations: on the caller's thread they hand requests to the worker;
// on the worker they build the extension unit's control block and send it through the
// property transport, under the channel lock.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "rvuvc.h"
#include "trace/trace.h"
#include "xu/ks_property_io.h"
#include "xu/xu_channel.h"

namespace {

// The channel lock for one request on the worker. Whoever holds it, the worker gives way
// as soon as Stop asks it to end, so a stop never waits on a request that waits for the
// lock.
class CRequestLock {
public:
    explicit CRequestLock(CXuChannel &channel) : channel_(channel)
    {
        while (!channel_.TryLock()) {
            if (channel_.worker.StopRequested())
                return;
            Sleep(1);
        }
        held_ = true;
    }
    ~CRequestLock()
    {
        if (held_)
            channel_.Unlock();
    }
    CRequestLock(const CRequestLock &) = delete;
    CRequestLock &operator=(const CRequestLock &) = delete;

    bool Held() const { return held_; }

private:
    CXuChannel &channel_;
    bool held_ = false;
};

constexpr ULONG kSetFlags = KSPROPERTY_TYPE_SET | KSPROPERTY_TYPE_TOPOLOGY;
constexpr ULONG kGetFlags = KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_TOPOLOGY;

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

}  // namespace

CXuChannel::CXuChannel() : CSimpleLockObject(rv::LockRank::XuChannel) {}

CXuChannel::~CXuChannel() { Stop(); }

void CXuChannel::Start()
{
    xu_timed_out.store(false);
    device_lost.store(false);
    worker.Start();  // requests fail on their own if it did not come up
}

void CXuChannel::Stop()
{
    if (!worker.Stop())
        worker_terminated_ = true;
    xu_timed_out.store(false);
}

void CXuChannel::ReleaseControl()
{
    if (worker_terminated_) {
        // The worker was ended in the middle of a request: the lock may be held for good
        // and the control mid-call. Both are left as they are.
        pKsControl.Detach();
        return;
    }
    rv::ComPtr<IKsControl> taken;
    std::unique_ptr<rv::xu::CKsPropertyIo> spare;
    {
        rv::AutoLock lock(*this);
        taken.Swap(pKsControl);
        spare = std::move(spare_io_);  // it holds the kernel object too
    }
}

int CXuChannel::SensorRead(int address)
{
    if (device_lost.load())
        return CAMERA_FAILED;
    io_thread_data request{XuOpSensorRead, address, -1, nullptr, 0};
    return worker.FireEventAndWait(request);
}

int CXuChannel::SensorWrite(int address, int value)
{
    if (device_lost.load())
        return CAMERA_FAILED;
    io_thread_data request{XuOpSensorWrite, address, value, nullptr, 0};
    return worker.FireEventAndWait(request);
}

int CXuChannel::FlashRead(int address, int length, void *destination)
{
    // Widened so that a length near the top of the range cannot overflow.
    const long long chunks = (static_cast<long long>(length) + 7) / 8;
    if (chunks <= 0 || !destination || device_lost.load())
        return CAMERA_FAILED;

    auto *bytes = static_cast<std::uint8_t *>(destination);
    int result = CAMERA_FAILED;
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

int CXuChannel::XuSensorReadThreadProc(const io_thread_data &request)
{
    CTraceScope scope("camera::XuSensorReadThreadProc", 10);
    CRequestLock lock(*this);
    if (!lock.Held())
        return CAMERA_FAILED;

    const bool flash = request.operation == XuOpFlashRead;
    XuControlBlock block = MakeBlock(flash ? XuCommandFlashRead : XuCommandSensorRead, request.address);
    KSP_NODE property = MakeProperty(flash ? XuFlashControl : XuSensorControl, xu_node_id);
    ULONG returned = 0;
    if (RvKsProperty(property, block, &returned) != S_OK)
        return CAMERA_FAILED;
    // A stop that came during the first transfer waits for this request to end: it ends
    // here, so the stop never outlasts one transfer and never has to end the worker by
    // force with a transfer in flight, whose late completion would then answer in place
    // of a later request's.
    if (worker.StopRequested())
        return CAMERA_FAILED;
    property.Property.Flags = kGetFlags;
    if (RvKsProperty(property, block, &returned) != S_OK)
        return CAMERA_FAILED;

    if (request.buffer) {
        const int count = std::clamp(request.length, 0, static_cast<int>(sizeof block.data));
        std::memcpy(request.buffer, block.data, static_cast<std::size_t>(count));
    }
    return block.data[0];
}

int CXuChannel::XuSensorWriteThreadProc(const io_thread_data &request)
{
    CTraceScope scope("camera::XuSensorWriteThreadProc", 10);
    CRequestLock lock(*this);
    if (!lock.Held())
        return CAMERA_FAILED;

    XuControlBlock block = MakeBlock(XuCommandSensorWrite, request.address);
    block.data[0] = static_cast<std::uint8_t>(request.value & 0xFF);
    KSP_NODE property = MakeProperty(XuSensorControl, xu_node_id);
    ULONG returned = 0;
    return RvKsProperty(property, block, &returned) == S_OK ? CAMERA_OK : CAMERA_FAILED;
}
