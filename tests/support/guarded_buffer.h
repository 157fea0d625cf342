#pragma once
// Caller memory with no-access pages on both sides, for checking that the library touches
// nothing but what it was handed. A touch of a guard page is recorded (by a vectored
// exception handler) and the page is made accessible so the offending code runs on; the
// test then asks for the record instead of dying.
#include <windows.h>

#include <cstddef>
#include <vector>

namespace rvtest {

struct GuardHit {
    const void *address;
    bool write;
};

class GuardedBuffer {
public:
    // Where the caller's bytes sit inside the accessible pages: against the trailing guard
    // page (an overrun faults at once) or against the leading one (an underrun does).
    enum class Placement { AgainstEnd, AgainstStart };

    explicit GuardedBuffer(std::size_t size, Placement placement = Placement::AgainstEnd,
                           unsigned char fill = 0xCD);
    ~GuardedBuffer();
    GuardedBuffer(const GuardedBuffer &) = delete;
    GuardedBuffer &operator=(const GuardedBuffer &) = delete;

    unsigned char *Data() const { return data_; }
    std::size_t Size() const { return size_; }
    bool Ok() const { return base_ != nullptr; }

    // Accesses of the guard pages so far.
    std::vector<GuardHit> Hits() const;
    // The accessible bytes outside [Data, Data + Size) still hold the fill.
    bool SlackUntouched() const;
    // Every caller byte still holds the fill (nothing was written into the buffer).
    bool DataUntouched() const;
    // Nothing outside the caller's bytes was read or written.
    bool Clean() const { return Hits().empty() && SlackUntouched(); }

private:
    unsigned char *base_ = nullptr;   // first guard page
    std::size_t pages_ = 0;           // accessible pages between the guards
    unsigned char *data_ = nullptr;
    std::size_t size_ = 0;
    unsigned char fill_;
};

}  // namespace rvtest
