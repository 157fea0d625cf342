// The result slot's values and the APC routine that fills it.
#include "xu/result_slot.h"

#include "common/static_order.h"

namespace rv {

// Tracks one wait per thread in a single 64-bit thread-local value: 0 when idle, top bit plus id
// when armed, id plus result when filled. ArmResultSlot must come before the alertable wait in
// which ResultApc runs; TakeResult then reads the value and DisarmResultSlot clears it. The APC
// runs on the slot's own thread, so the slot needs no lock.
CResultTlsSlot result_tls_slot RV_STATIC_ORDER(RV_ORDER_RESULT_SLOTS);
CResultTlsSlot g_requesterTlsSlot RV_STATIC_ORDER(RV_ORDER_RESULT_SLOTS);

namespace {

constexpr std::uint64_t kArmedBit = 1ull << 63;

std::uint64_t SlotValue()
{
    return result_tls_slot.IsValid()
               ? static_cast<std::uint64_t>(reinterpret_cast<ULONG_PTR>(TlsGetValue(result_tls_slot.Index())))
               : 0;
}

void SetSlotValue(std::uint64_t value)
{
    if (result_tls_slot.IsValid())
        TlsSetValue(result_tls_slot.Index(), reinterpret_cast<void *>(static_cast<ULONG_PTR>(value)));
}

// Id 5 arms as 0x8000000500000000; a result of -1 then replaces it with 0x00000005FFFFFFFF.
std::uint64_t Armed(std::uint32_t id) { return kArmedBit | (static_cast<std::uint64_t>(id) << 32); }

volatile LONG g_lastRequestId = 0;
volatile LONG g_lastRequesterSerial = 0;

}  // namespace

void CALLBACK ResultApc(ULONG_PTR parameter)
{
    const auto id = static_cast<std::uint32_t>(static_cast<std::uint64_t>(parameter) >> 32);
    // Storing clears the armed bit, so a second result for the same id is dropped too.
    if (SlotValue() == Armed(id))
        SetSlotValue(parameter);
}

namespace xu {

std::uint32_t NextRequestId()
{
    for (;;) {
        // The mask keeps bit 31 clear, which would otherwise land on kArmedBit; a count of
        // 0x80000000 masks to 0 and is skipped.
        const auto id = static_cast<std::uint32_t>(InterlockedIncrement(&g_lastRequestId)) & 0x7FFFFFFFu;
        if (id != 0)
            return id;
    }
}

ULONG_PTR ResultParameter(std::uint32_t id, std::int32_t result)
{
    // Without the unsigned cast a negative result would sign-extend over the id.
    return static_cast<ULONG_PTR>((static_cast<std::uint64_t>(id) << 32) | static_cast<std::uint32_t>(result));
}

void ArmResultSlot(std::uint32_t id) { SetSlotValue(Armed(id)); }

bool TakeResult(std::uint32_t id, std::int32_t *result)
{
    const std::uint64_t value = SlotValue();
    // An idle slot would match id 0, hence no request gets it.
    if ((value & kArmedBit) != 0 || static_cast<std::uint32_t>(value >> 32) != id)
        return false;
    *result = static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
    return true;
}

void DisarmResultSlot() { SetSlotValue(0); }

std::uint32_t RequesterSerial()
{
    if (!g_requesterTlsSlot.IsValid())
        return 0;
    auto serial = static_cast<std::uint32_t>(reinterpret_cast<ULONG_PTR>(TlsGetValue(g_requesterTlsSlot.Index())));
    // TLS starts at 0 in each thread, so 0 means no serial yet.
    if (serial == 0) {
        do {
            serial = static_cast<std::uint32_t>(InterlockedIncrement(&g_lastRequesterSerial));
        } while (serial == 0);
        TlsSetValue(g_requesterTlsSlot.Index(), reinterpret_cast<void *>(static_cast<ULONG_PTR>(serial)));
    }
    return serial;
}

}  // namespace xu

}  // namespace rv
