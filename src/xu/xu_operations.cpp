// Sensor and flash operations: on the caller's thread they hand requests to the worker;
// on the worker they build the extension unit's control block and send it through the
// property transport, under the channel lock.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "common/hresult.h"
#include "trace/trace.h"
#include "trace/trace_texts.h"
#include "xu/ks_property_io.h"
#include "xu/xu_channel.h"

namespace rv {

namespace {

constexpr ULONG kSetFlags = KSPROPERTY_TYPE_SET | KSPROPERTY_TYPE_TOPOLOGY;
constexpr ULONG kGetFlags = KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_TOPOLOGY;

// Only 16 bits of a register number or flash address reach the device, high byte first.
XuControlBlock MakeBlock(XuCommand command, std::int32_t address)
{
    XuControlBlock block{};
    block.command = static_cast<std::uint8_t>(command);
    block.address_high = static_cast<std::uint8_t>((static_cast<std::uint32_t>(address) >> 8) & 0xFF);
    block.address_low = static_cast<std::uint8_t>(static_cast<std::uint32_t>(address) & 0xFF);
    return block;
}

// A transfer's failure as the worker hands it back: the system's own code, never a
// success (a request answers a value only when the transfer completed).
std::int32_t Failure(HRESULT sent) { return FAILED(sent) ? sent : rv::kXuRequestFailed; }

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

CXuChannel::CXuChannel() = default;

// Whoever holds the lock, the worker gives way as soon as Stop asks it to end, so a stop
// never waits on a request that waits for the lock.
bool CXuChannel::LockForRequest()
{
    while (!lock_.TryLock()) {
        if (worker_.StopRequested())
            return false;
        Sleep(1);
    }
    return true;
}

void CXuChannel::Bind(rv::CComPtr<IKsControl> control, std::uint32_t node)
{
    rv::CAutoLock lock(lock_);
    pKsControl_ = std::move(control);
    xu_node_id_ = node;
}

bool CXuChannel::HasControl()
{
    rv::CAutoLock lock(lock_);
    return static_cast<bool>(pKsControl_);
}

CXuChannel::~CXuChannel() { Stop(); }

std::int32_t CXuChannel::Start()
{
    xu_timed_out_.store(false);
    device_lost_.store(false);
    return worker_.Start();
}

void CXuChannel::Stop()
{
    if (!worker_.Stop())
        worker_terminated_ = true;
    xu_timed_out_.store(false);
}

// The worker was ended in the middle of a request: the lock may be held for good by the
// thread that is gone, and the control be mid-call. Both are left as they are, so the
// lock is not taken.
void CXuChannel::AbandonControl() NO_THREAD_SAFETY_ANALYSIS { pKsControl_.Detach(); }

void CXuChannel::ReleaseControl()
{
    if (worker_terminated_) {
        AbandonControl();
        return;
    }
    rv::CComPtr<IKsControl> taken;
    std::unique_ptr<rv::xu::CKsPropertyIo> spare;
    {
        rv::CAutoLock lock(lock_);
        taken.Swap(pKsControl_);
        spare = std::move(spare_io_);  // it holds the kernel object too
    }
}

namespace {

// A worker's answer is a value (>= 0) or a failure HRESULT.
HRESULT FromWorker(std::int32_t answer, int *value)
{
    *value = answer >= 0 ? answer : 0;
    return answer >= 0 ? S_OK : static_cast<HRESULT>(answer);
}

}  // namespace

HRESULT CXuChannel::SensorRead(int address, int *value)
{
    if (device_lost_.load())
        return FromWorker(rv::kXuRequestFailed, value);
    io_thread_data request{XuOperation::SensorRead, address, -1, nullptr, 0};
    return FromWorker(worker_.FireEventAndWait(request), value);
}

HRESULT CXuChannel::SensorWrite(int address, int value, int *result)
{
    if (device_lost_.load())
        return FromWorker(rv::kXuRequestFailed, result);
    io_thread_data request{XuOperation::SensorWrite, address, value, nullptr, 0};
    return FromWorker(worker_.FireEventAndWait(request), result);
}

HRESULT CXuChannel::FlashRead(int address, int length, void *destination, int *result)
{
    // Widened so that a length near the top of the range cannot overflow.
    const long long chunks = (static_cast<long long>(length) + 7) / 8;
    if (chunks <= 0 || !destination || device_lost_.load())
        return FromWorker(rv::kXuRequestFailed, result);

    auto *bytes = static_cast<std::uint8_t *>(destination);
    std::int32_t answer = rv::kXuRequestFailed;
    for (long long i = 0; i < chunks; ++i) {
        const long long offset = 8 * i;
        const auto chunk_length = static_cast<std::int32_t>(std::min<long long>(length - offset, 8));
        // The device sees 16 address bits; the sum is formed without signed overflow.
        const auto chunk_address =
            static_cast<std::int32_t>(static_cast<std::uint32_t>(address) + static_cast<std::uint32_t>(offset));
        io_thread_data request{XuOperation::FlashRead, chunk_address, 0, bytes + offset, chunk_length};
        answer = worker_.FireEventAndWait(request);
        if (answer < 0)
            break;
    }
    return FromWorker(answer, result);
}

std::int32_t CXuChannel::XuSensorReadThreadProc(const io_thread_data &request)
{
    CTraceScope scope(rv::trace_text::xu::kSensorReadOnWorker, 10);
    if (!LockForRequest())
        return rv::kXuRequestFailed;
    rv::CAdoptedLock lock(lock_);

    const bool flash = request.operation == XuOperation::FlashRead;
    XuControlBlock block = MakeBlock(flash ? XuCommand::FlashRead : XuCommand::SensorRead, request.address);
    KSP_NODE property = MakeProperty(flash ? XuFlashControl : XuSensorControl, xu_node_id_);
    ULONG returned = 0;
    if (const HRESULT sent = SendLocked(property, block, &returned); sent != S_OK)
        return Failure(sent);
    // A stop that came during the first transfer waits for this request to end: it ends
    // here, so the stop never outlasts one transfer and never has to end the worker by
    // force with a transfer in flight, whose late completion would then answer in place
    // of a later request's.
    if (worker_.StopRequested())
        return rv::kXuRequestFailed;
    property.Property.Flags = kGetFlags;
    if (const HRESULT sent = SendLocked(property, block, &returned); sent != S_OK)
        return Failure(sent);
    // A reply shorter than the block leaves bytes of the request where the answer belongs:
    // a failed transfer, not a register value or flash bytes.
    if (returned < sizeof block)
        return rv::kXuRequestFailed;

    if (request.buffer) {
        const int count = std::clamp(request.length, 0, static_cast<int>(sizeof block.data));
        std::memcpy(request.buffer, block.data, static_cast<std::size_t>(count));
    }
    return block.data[0];
}

std::int32_t CXuChannel::XuSensorWriteThreadProc(const io_thread_data &request)
{
    CTraceScope scope(rv::trace_text::xu::kSensorWriteOnWorker, 10);
    if (!LockForRequest())
        return rv::kXuRequestFailed;
    rv::CAdoptedLock lock(lock_);

    XuControlBlock block = MakeBlock(XuCommand::SensorWrite, request.address);
    block.data[0] = static_cast<std::uint8_t>(request.value & 0xFF);
    KSP_NODE property = MakeProperty(XuSensorControl, xu_node_id_);
    ULONG returned = 0;
    const HRESULT sent = SendLocked(property, block, &returned);
    return sent == S_OK ? S_OK : Failure(sent);
}

}  // namespace rv
