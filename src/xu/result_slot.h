#pragma once
// result_tls_slot: the thread-local slot in which ResultApc leaves a request's result for
// the thread that asked. Allocated at load, ahead of the other static objects, and freed
// after them.
//
// A result travels as one pointer-sized APC parameter: the request's identity in the high
// half, the 32-bit result in the low half. A waiter arms its slot with the identity it
// expects before it sleeps; ResultApc stores only the result that waiter expects, so a
// late result of an abandoned request, or a result meant for another wait, never becomes
// the answer of the current one.
#include <windows.h>

#include <cstdint>

namespace rv {

class CResultTlsSlot {
public:
    CResultTlsSlot() : index_(TlsAlloc()) {}
    ~CResultTlsSlot()
    {
        if (index_ != TLS_OUT_OF_INDEXES)
            TlsFree(index_);
    }
    CResultTlsSlot(const CResultTlsSlot &) = delete;
    CResultTlsSlot &operator=(const CResultTlsSlot &) = delete;

    DWORD Index() const { return index_; }
    bool IsValid() const { return index_ != TLS_OUT_OF_INDEXES; }

private:
    DWORD index_;
};

extern CResultTlsSlot result_tls_slot;
// The slot in which each thread that ever queued a request keeps its requester serial.
extern CResultTlsSlot g_requesterTlsSlot;

static_assert(sizeof(ULONG_PTR) == 8, "a result and its request identity share one APC parameter");

// The APC routine that hands a result to the thread that queued the request.
void CALLBACK ResultApc(ULONG_PTR parameter);

namespace xu {

// A fresh request identity, never 0 and below 2^31.
std::uint32_t NextRequestId();
// The APC parameter that carries result for request id.
ULONG_PTR ResultParameter(std::uint32_t id, std::int32_t result);
// Makes the calling thread's slot wait for request id's result.
void ArmResultSlot(std::uint32_t id);
// True, with the result, when the slot holds request id's result.
bool TakeResult(std::uint32_t id, std::int32_t *result);
// The calling thread waits for nothing any more: later results are dropped.
void DisarmResultSlot();
// A number that names the calling thread for as long as it lives and no other thread ever
// after, never 0 (0 when no slot could be had). Thread ids are reused once a thread has
// gone; the id and this serial together name one thread.
std::uint32_t RequesterSerial();

}  // namespace xu

}  // namespace rv
