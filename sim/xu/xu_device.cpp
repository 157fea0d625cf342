// The simulated extension unit: sensor commands on selector 7, flash commands on
// selector 3, answered in the 11-byte block; requests complete at once, later on the
// completion thread, never until cancelled, or fail, as the reader's description says.
#include "xu/xu_device.h"

#include <winioctl.h>

#include <algorithm>
#include <cstring>

#include "xu/completion_engine.h"

namespace rvsim {
namespace {

constexpr ULONG kSensorSelector = 7;
constexpr ULONG kFlashSelector = 3;
constexpr std::uint8_t kSensorRead = 0x01;
constexpr std::uint8_t kSensorWrite = 0x81;
constexpr std::uint8_t kFlashRead = 0x08;
constexpr std::size_t kShortReplyBytes = 3;
constexpr DWORD kLongReplyExtraBytes = 16;

// Read once per Cancel call, so a new value applies to later cancellations and leaves the due
// ticks already set alone.
std::atomic<int> cancel_completion_delay_ms{5};

BOOL Fail(DWORD error)
{
    SetLastError(error);
    return FALSE;
}

// 0 when the property names this unit's node and one of its controls, for one of GET or SET.
DWORD Validate(const KSP_NODE &property, ULONG node_id)
{
    if (!IsEqualGUID(property.Property.Set, rv::guids::XuPropertySet))
        return ERROR_SET_NOT_FOUND;
    // NodeId counts only together with the topology flag, so a request without the flag is refused
    // even if its number matches.
    if (!(property.Property.Flags & KSPROPERTY_TYPE_TOPOLOGY) || property.NodeId != node_id)
        return ERROR_NOT_FOUND;
    if (property.Property.Id != kSensorSelector && property.Property.Id != kFlashSelector)
        return ERROR_NOT_FOUND;
    // Exactly one direction must be set: GET and SET together equal neither constant and are
    // refused, as is neither of them.
    const ULONG kind = property.Property.Flags & (KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_SET);
    if (kind != KSPROPERTY_TYPE_GET && kind != KSPROPERTY_TYPE_SET)
        return ERROR_INVALID_PARAMETER;
    return ERROR_SUCCESS;
}

// The map is keyed by address, which a new reader can reuse. The weak reference tells whether the
// entry still belongs to a living reader.
struct DeviceEntry {
    std::weak_ptr<Reader> reader;
    std::shared_ptr<XuDevice> device;
};

std::mutex devices_mutex;
std::map<const Reader *, DeviceEntry> devices;

// Looks up without creating: a reader whose unit was never opened, or an entry whose reader is
// gone, gives null, which the test functions turn into an empty answer.
std::shared_ptr<XuDevice> FindDevice(const Reader &reader)
{
    std::lock_guard lock(devices_mutex);
    auto it = devices.find(&reader);
    if (it == devices.end() || it->second.reader.expired())
        return nullptr;
    return it->second.device;
}

// Holds a strong reference from OpenXuKernelObject to CloseXuKernelObject; a call that looked the
// object up holds another of its own.
std::mutex handles_mutex;
std::map<HANDLE, std::shared_ptr<XuKernelObject>> handles;

}  // namespace

// Counts and logs the request before checking it, so refused requests appear in the log as well.
// What passes the checks is either performed here under mutex_ or queued in in_flight_, where
// Complete later performs it.
BOOL XuDevice::Submit(HANDLE handle, ULONG node_id, DWORD code, const void *in, DWORD in_size, void *out,
                      DWORD out_size, DWORD *returned, OVERLAPPED *overlapped)
{
    const auto reader = reader_.lock();
    const long number = reader ? ++reader->xu_requests : 0;
    Record(code, in, in_size, out, out_size, overlapped != nullptr);

    if (!reader || !reader->IsPlugged())
        return Fail(ERROR_DEVICE_NOT_CONNECTED);
    const ReaderDescription &description = reader->Description();
    // A fail code of 0 is let through on purpose: such a request goes down the pending path and
    // differs only in the last error reported at the end.
    if (description.xu == XuBehaviour::Fail && description.xu_fail_code != 0)
        return Fail(description.xu_fail_code);
    // A unit that fails only sometimes: every Nth request the device receives.
    if (description.xu_fail_every > 0 && number % description.xu_fail_every == 0)
        return Fail(ERROR_GEN_FAILURE);
    if (code != IOCTL_KS_PROPERTY)
        return Fail(ERROR_INVALID_FUNCTION);
    // The handle is open for overlapped I/O only.
    if (!overlapped)
        return Fail(ERROR_INVALID_PARAMETER);
    if (!in || in_size < sizeof(KSP_NODE))
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    KSP_NODE property;
    std::memcpy(&property, in, sizeof property);
    if (const DWORD invalid = Validate(property, node_id))
        return Fail(invalid);
    if (!out || out_size < sizeof(XuBlock))
        return Fail(ERROR_INSUFFICIENT_BUFFER);

    auto *out_bytes = static_cast<std::uint8_t *>(out);
    XuBlock sent;
    // The output buffer also carries the command in. Copying it now fixes the bytes a pending
    // request will act on, whatever the caller does to the buffer before completion.
    std::memcpy(sent.data(), out_bytes, sent.size());
    if (returned)
        *returned = 0;

    if (description.xu == XuBehaviour::Immediate) {
        DWORD bytes = 0;
        DWORD error;
        {
            // Perform reads and updates answers_, which completions on other threads use too.
            std::lock_guard lock(mutex_);
            error = Perform(property, sent, out_bytes, &bytes);
        }
        // A failure here is reported by the return value alone; the OVERLAPPED and its event stay
        // as the caller left them.
        if (error)
            return Fail(error);
        overlapped->InternalHigh = bytes;
        overlapped->Internal = 0;
        if (overlapped->hEvent)
            SetEvent(overlapped->hEvent);
        if (returned)
            *returned = bytes;
        return TRUE;
    }

    // pending, hang, and fail:0 (a driver that reports a pending request without saying so)
    auto request = std::make_shared<XuInFlight>();
    request->handle = handle;
    request->issuer = GetCurrentThreadId();
    request->overlapped = overlapped;
    request->out = out_bytes;
    request->property = property;
    request->sent = sent;
    // A hanging request keeps due at 0, so it is not scheduled and waits for Cancel or for its
    // handle to close.
    if (description.xu != XuBehaviour::Hang)
        request->due = XuClockMs() + static_cast<ULONGLONG>(std::max(description.xu_latency_ms, 0));
    // The OVERLAPPED and event must be prepared before the request enters in_flight_. From then on
    // another thread may complete it, and a later reset would wipe out that completion's status or
    // signal.
    overlapped->Internal = kStatusPending;
    overlapped->InternalHigh = 0;
    if (overlapped->hEvent)
        ResetEvent(overlapped->hEvent);
    {
        std::lock_guard lock(mutex_);
        in_flight_.push_back(request);
    }
    // Called after mutex_ is released, because CompleteIfDue takes the same mutex.
    if (request->due != 0)
        ScheduleXuCompletion(shared_from_this(), request);
    // Both cases return FALSE although the request is queued; with fail:0 the caller sees
    // ERROR_SUCCESS instead of ERROR_IO_PENDING.
    return Fail(description.xu == XuBehaviour::Fail ? ERROR_SUCCESS : ERROR_IO_PENDING);
}

// Marks requests and moves their due tick, but completes none itself. The marked ones are
// collected under mutex_ and scheduled after it is released.
void XuDevice::Cancel(HANDLE handle)
{
    const int delay = XuCancelCompletionDelay();
    std::vector<std::shared_ptr<XuInFlight>> cancelled;
    {
        std::lock_guard lock(mutex_);
        const auto reader = reader_.lock();
        // A unit that ignores cancellation answers when it is ready, however late that is.
        if (reader && reader->Description().xu_cancel_late)
            return;
        for (const auto &request : in_flight_) {
            // Requests of other threads are left alone, and one cancelled before keeps its first
            // due tick, so repeated calls cannot postpone it.
            if (request->handle != handle || request->issuer != GetCurrentThreadId() || request->cancelled)
                continue;
            request->cancelled = true;
            // With a delay of 5 at tick 1000 the request falls due at 1005, even if its own answer
            // was due at 1500. A negative delay stores 0, which also disarms a due tick scheduled
            // earlier.
            request->due = delay >= 0 ? XuClockMs() + static_cast<ULONGLONG>(delay) : 0;
            cancelled.push_back(request);
        }
    }
    for (const auto &request : cancelled) {
        if (request->due != 0)
            ScheduleXuCompletion(shared_from_this(), request);
    }
}

// A request due at 1005 and looked at at 1000 returns 1005 and stays queued; looked at again at
// 1005 it is removed, completed and returns 0.
ULONGLONG XuDevice::CompleteIfDue(const std::shared_ptr<XuInFlight> &request, ULONGLONG now)
{
    std::lock_guard lock(mutex_);
    auto it = std::find(in_flight_.begin(), in_flight_.end(), request);
    // Already completed by another path, such as a closed handle or an earlier due tick;
    // membership in in_flight_ is what keeps a request from completing twice.
    if (it == in_flight_.end())
        return 0;
    const ULONGLONG due = request->due;
    if (due == 0 || due > now)
        return due;
    in_flight_.erase(it);
    Complete(*request);
    return 0;
}

// Unlike Cancel, this takes the requests of every issuing thread and ignores both due ticks and
// the late-cancel setting.
void XuDevice::CompleteAllOn(HANDLE handle)
{
    std::lock_guard lock(mutex_);
    for (auto it = in_flight_.begin(); it != in_flight_.end();) {
        // Marking it cancelled makes Complete skip Perform, so the caller's buffer is not written
        // and the status is the cancelled one.
        if ((*it)->handle == handle) {
            (*it)->cancelled = true;
            Complete(**it);
            it = in_flight_.erase(it);
        } else {
            ++it;
        }
    }
}

// Due ticks are ignored, which is how requests cancelled with a negative delay, left at due 0, get
// completed.
void XuDevice::CompleteCancelled()
{
    std::lock_guard lock(mutex_);
    for (auto it = in_flight_.begin(); it != in_flight_.end();) {
        if ((*it)->cancelled) {
            Complete(**it);
            it = in_flight_.erase(it);
        } else {
            ++it;
        }
    }
}

std::vector<XuRequestRecord> XuDevice::Requests()
{
    std::lock_guard lock(mutex_);
    return log_;
}

void XuDevice::ClearRequests()
{
    std::lock_guard lock(mutex_);
    log_.clear();
}

int XuDevice::InFlight()
{
    std::lock_guard lock(mutex_);
    return static_cast<int>(in_flight_.size());
}

void XuDevice::Record(DWORD code, const void *in, DWORD in_size, const void *out, DWORD out_size, bool overlapped)
{
    XuRequestRecord record;
    record.code = code;
    record.in_size = in_size;
    record.out_size = out_size;
    record.overlapped = overlapped;
    // A shorter input leaves has_property false and the property fields at zero; the request is
    // still logged.
    if (in && in_size >= sizeof(KSP_NODE)) {
        KSP_NODE property;
        std::memcpy(&property, in, sizeof property);
        record.has_property = true;
        record.set = property.Property.Set;
        record.id = property.Property.Id;
        record.flags = property.Property.Flags;
        record.node_id = property.NodeId;
        record.reserved = property.Reserved;
    }
    // Copies at most 11 bytes; a smaller output buffer leaves the rest of the block zero.
    if (out)
        std::memcpy(record.block.data(), out, std::min<std::size_t>(out_size, record.block.size()));
    std::lock_guard lock(mutex_);
    // Dropped a quarter at a time, so the log costs no more than a copy per request.
    if (log_.size() >= kRequestsKept)
        log_.erase(log_.begin(), log_.begin() + static_cast<std::ptrdiff_t>(kRequestsKept / 4));
    log_.push_back(record);
}

// Runs under mutex_ from both callers. A SET executes the command and stores its answer under the
// selector without writing to out; a following GET on that selector fetches it. Submit has already
// made sure that out holds 11 bytes.
DWORD XuDevice::Perform(const KSP_NODE &property, const XuBlock &sent, std::uint8_t *out, DWORD *bytes)
{
    *bytes = 0;
    const auto reader = reader_.lock();
    // Checked again because a queued request runs later than Submit, and the reader may have been
    // unplugged in between.
    if (!reader || !reader->IsPlugged())
        return ERROR_DEVICE_NOT_CONNECTED;
    const ULONG selector = property.Property.Id;

    if (property.Property.Flags & KSPROPERTY_TYPE_GET) {
        const XuReply reply = reader->Description().xu_reply;
        // The other selector's answer, for a unit that mixes up its controls.
        const ULONG answered = reply != XuReply::OtherSelector ? selector
                               : selector == kSensorSelector ? kFlashSelector
                                                             : kSensorSelector;
        // A GET before any successful SET on the selector yields a block of zeros, not an error.
        const auto it = answers_.find(answered);
        const XuBlock answer = it != answers_.end() ? it->second : XuBlock{};
        // Short: only the three header bytes come back, no data. Long: the whole block
        // comes back and the unit claims more than the buffer holds.
        const std::size_t written = reply == XuReply::Short ? kShortReplyBytes : answer.size();
        // Long still copies only 11 bytes but reports 11 + 16 = 27; Short copies and reports 3,
        // leaving the rest of the caller's buffer unchanged.
        std::memcpy(out, answer.data(), written);
        *bytes = static_cast<DWORD>(reply == XuReply::Long ? answer.size() + kLongReplyExtraBytes : written);
        return ERROR_SUCCESS;
    }

    // Addresses are 16 bits wide and wrap.
    const auto address = static_cast<std::uint16_t>((sent[1] << 8) | sent[2]);
    // The answer echoes the command and address bytes. Sent 01 12 34, a sensor read takes address
    // 0x1234 and puts the value in byte 3.
    XuBlock answer = sent;
    if (selector == kSensorSelector && sent[0] == kSensorRead) {
        answer[3] = reader->SensorRead(address);
    } else if (selector == kSensorSelector && sent[0] == kSensorWrite) {
        reader->SensorWrite(address, sent[3]);
    } else if (selector == kFlashSelector && sent[0] == kFlashRead) {
        // Eight bytes fill positions 3 to 10, the rest of the block. From address 0xFFFF the
        // second byte comes from 0x0000.
        for (int i = 0; i < 8; ++i)
            answer[static_cast<std::size_t>(3 + i)] = reader->FlashRead(static_cast<std::uint16_t>(address + i));
    } else {
        return ERROR_GEN_FAILURE;  // the device stalls on a command it does not know
    }
    // Reached only by known commands; a stalled one leaves the previous answer in place for the
    // next GET.
    answers_[selector] = answer;
    return ERROR_SUCCESS;
}

void XuDevice::Complete(XuInFlight &request)
{
    OVERLAPPED *overlapped = request.overlapped;
    // Read before the status is stored: a caller that polls Internal may reuse the OVERLAPPED as
    // soon as it is no longer pending.
    const HANDLE event = overlapped->hEvent;
    DWORD bytes = 0;
    LONG status = kStatusCancelled;
    // The command takes effect now, not at Submit, so a cancelled request never reaches the sensor
    // or flash. An error is packed into the status: 31 becomes 0xC007001F, which
    // GetOverlappedResult turns back into 31.
    if (!request.cancelled)
        status = NtStatusFromWin32(Perform(request.property, request.sent, request.out, &bytes));
    // The count goes in before Internal, since the status is what tells GetOverlappedResult that
    // the request is over.
    overlapped->InternalHigh = bytes;
    overlapped->Internal = status;
    // Once signalled, the caller may free everything: nothing is touched after this.
    SetEvent(event ? event : request.handle);
}

// Dead entries are purged before the lookup, so a new reader at a reused address gets a fresh unit
// and not the old one's answers and log.
std::shared_ptr<XuDevice> XuDeviceOf(const std::shared_ptr<Reader> &reader)
{
    std::lock_guard lock(devices_mutex);
    for (auto it = devices.begin(); it != devices.end();) {
        if (it->second.reader.expired())
            it = devices.erase(it);
        else
            ++it;
    }
    DeviceEntry &entry = devices[reader.get()];
    if (!entry.device) {
        entry.reader = reader;
        entry.device = std::make_shared<XuDevice>(reader);
    }
    return entry.device;
}

std::shared_ptr<XuKernelObject> OpenXuKernelObject(const std::shared_ptr<Reader> &reader, ULONG node_id)
{
    auto object = std::make_shared<XuKernelObject>();
    // On failure the last error is left for the caller to read, and no hold on the completion
    // thread has been taken yet.
    object->handle = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!object->handle)
        return nullptr;
    object->node_id = node_id;
    object->device = XuDeviceOf(reader);
    // Paired with the release in CloseXuKernelObject; each opened object must be closed once to
    // balance it.
    HoldXuCompletion();
    std::lock_guard lock(handles_mutex);
    handles[object->handle] = object;
    return object;
}

// The order matters: the handle leaves the map first so lookups stop finding it, and its requests
// complete before CloseHandle because Complete may have to signal that very handle.
void CloseXuKernelObject(const std::shared_ptr<XuKernelObject> &object)
{
    {
        std::lock_guard lock(handles_mutex);
        handles.erase(object->handle);
    }
    // Closing a handle ends what is still in flight on it.
    object->device->CompleteAllOn(object->handle);
    CloseHandle(object->handle);
    ReleaseXuCompletion();
}

std::shared_ptr<XuKernelObject> FindXuKernelObject(HANDLE handle)
{
    std::lock_guard lock(handles_mutex);
    const auto it = handles.find(handle);
    return it != handles.end() ? it->second : nullptr;
}

int XuCancelCompletionDelay() { return cancel_completion_delay_ms.load(); }

// Test access.

std::vector<XuRequestRecord> XuRequestsOf(const Reader &reader)
{
    const auto device = FindDevice(reader);
    return device ? device->Requests() : std::vector<XuRequestRecord>{};
}

void ClearXuRequests(const Reader &reader)
{
    if (const auto device = FindDevice(reader))
        device->ClearRequests();
}

int XuRequestsInFlight(const Reader &reader)
{
    const auto device = FindDevice(reader);
    return device ? device->InFlight() : 0;
}

void SetXuCancelCompletionDelay(int milliseconds) { cancel_completion_delay_ms.store(milliseconds); }

void CompleteCancelledXuRequests()
{
    // The devices are copied so that devices_mutex is not held while requests complete; the copies
    // keep each device alive meanwhile.
    std::vector<std::shared_ptr<XuDevice>> all;
    {
        std::lock_guard lock(devices_mutex);
        for (const auto &[reader, entry] : devices)
            all.push_back(entry.device);
    }
    for (const auto &device : all)
        device->CompleteCancelled();
}

}  // namespace rvsim
