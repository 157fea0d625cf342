// The extension unit: sensor registers (each owned by one thread, so what it reads back is
// checkable), the finger register, shared scratch registers and flash.
#include <algorithm>
#include <cstring>

#include "host_thread.h"

namespace soak {
namespace {

// The range is 0x8000 to 0x80FF. Owned registers start at 0x0100 and take 16 per thread, so they
// would reach it only at thread 2032.
constexpr int kScratchBase = 0x8000;   // written by every thread, read back by none
// A destination byte that still holds this counts as not written. Flash may hold the same value,
// and DoFlash then accepts the byte either way.
constexpr unsigned char kFlashFill = 0xEE;

// Only the low 16 bits of a register number reach the device; the others are noise.
int WithNoise(std::mt19937_64 &rng, int reg)
{
    // One call in four carries noise: 0x0123 becomes 0x10123 or, with the top bit set, a negative
    // int. Callers keep the plain number for their books and messages.
    switch (rng() % 8) {
    case 0: return reg | 0x10000;
    case 1: return static_cast<int>(static_cast<unsigned>(reg) | 0x80000000u);
    default: return reg;
    }
}

}  // namespace

bool HostThread::XuResultValid(int result, bool is_write) const
{
    // These three answers are allowed to reads and writes alike; beyond them a write may answer
    // only 0 and a read only a byte.
    if (result == -1 || result == kNoResultInTime || result == kNoWorker)
        return true;
    return is_write ? result == 0 : result >= 0 && result <= 255;
}

// Updates the set of values a register may hold after a write. A success on a known camera
// replaces the set and any other outcome adds to it: from {7}, a write of 9 that answers -1 gives
// {7, 9}, and a write of 4 that answers 0 then gives {4}.
void HostThread::WriteOutcome(const Context &c, int index, int value, int result, bool same_camera)
{
    // The book holds what the register keeps, the low byte: 300 is recorded as 44 and -1 as 255.
    const int written = value & 0xFF;
    if (result == kNoResultInTime) {
        // Abandoned, not withdrawn: the write may still land on whichever camera took it.
        model_.counters.xu_no_result.fetch_add(1, std::memory_order_relaxed);
        // The register is tainted on all readers, as the camera that took the write is not known
        // for certain. ReadOutcome then stops judging it, since the late write could change it
        // between any two reads.
        for (auto &reader : books_)
            reader[static_cast<std::size_t>(index)].tainted = true;
        return;
    }
    for (int slot = 0; slot < kReaders; ++slot) {
        // With the camera known, only its reader's book changes. After an overlapping enumeration
        // the value is added for each reader, even when the call answered 0.
        if (same_camera && slot != c.slot)
            continue;
        RegisterBook &book = books_[static_cast<std::size_t>(slot)][static_cast<std::size_t>(index)];
        if (result == 0 && same_camera)
            book.possible.reset();
        // A failed transfer may or may not have reached the register.
        book.possible.set(static_cast<std::size_t>(written));
    }
}

// Checks a read against the set that WriteOutcome built, then narrows the set to the value seen.
// Failed reads and reads that overlapped an enumeration say nothing about this reader's register
// and leave the book alone.
void HostThread::ReadOutcome(const Context &c, int index, int reg, int result, bool same_camera)
{
    if (result == kNoResultInTime) {
        model_.counters.xu_no_result.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    if (result < 0 || !same_camera)
        return;
    RegisterBook &book = books_[static_cast<std::size_t>(c.slot)][static_cast<std::size_t>(index)];
    if (book.tainted)
        return;
    model_.counters.checked_reads.fetch_add(1, std::memory_order_relaxed);
    if (!book.possible.test(static_cast<std::size_t>(result))) {
        // For the message only: ends as the highest value still possible, so {7, 9} prints 9, and
        // an empty set prints -1.
        int last = -1;
        for (int v = 0; v < 256; ++v) {
            if (book.possible.test(static_cast<std::size_t>(v)))
                last = v;
        }
        model_.Fail("reader %d register %04x read %d; this thread, its only writer, left %d there", c.slot, reg,
                    result, last);
    }
    // The read settles what earlier failed writes left open. This is done after a mismatch as
    // well, so that one wrong value is not reported again at each later read.
    book.possible.reset();
    book.possible.set(static_cast<std::size_t>(result));
    // The simulated reader holds what the library read.
    const int peek = model_.sim.rvsim_sensor_peek(c.slot, reg);
    if (peek != result)
        model_.Fail("reader %d register %04x read %d through the library, %d in the reader", c.slot, reg, result,
                    peek);
}

// Picks one of this thread's sixteen registers and writes or reads it with equal chance. The noisy
// address goes only to the library; the book, the peek and the messages use the plain number.
void HostThread::DoOwnSensor(int slot)
{
    const Context c = Take(slot);
    if (!c.handle)
        return Idle();
    const int index = static_cast<int>(rng_() % kOwnedRegisters);
    const int reg = OwnedRegister(index_, index);
    const int address = WithNoise(rng_, reg);
    if (rng_() % 2 == 0) {
        // Values beyond a byte: only the low 8 bits are written.
        const int value = rng_() % 8 == 0 ? static_cast<int>(rng_() % 0x10000) - 0x8000 : static_cast<int>(rng_() % 256);
        const int result = Call("camera_xu_sensor_write", c.handle, address, 10000,
                                [&] { return api_.camera_xu_sensor_write(c.handle, address, value); });
        model_.counters.sensor_writes.fetch_add(1, std::memory_order_relaxed);
        // Taken right after the call and used for both the book and the peek, so that the two
        // agree on whose register was written.
        const bool same = SameCamera(c);
        if (!XuResultValid(result, true))
            model_.Fail("camera_xu_sensor_write(reader %d, %04x) answered %d", slot, reg, result);
        WriteOutcome(c, index, value, result, same);
        const RegisterBook &book = books_[static_cast<std::size_t>(slot)][static_cast<std::size_t>(index)];
        // The peek is conclusive only here: the write succeeded, the camera is known and no
        // abandoned write can land in between. As the only writer, this thread has nothing else
        // under way on the register.
        if (result == 0 && same && !book.tainted) {
            const int peek = model_.sim.rvsim_sensor_peek(slot, reg);
            if (peek != (value & 0xFF))
                model_.Fail("reader %d register %04x holds %d after a write of %d answered 0", slot, reg, peek,
                            value & 0xFF);
        }
        return;
    }
    const int result = Call("camera_xu_sensor_read", c.handle, address, 10000,
                            [&] { return api_.camera_xu_sensor_read(c.handle, address); });
    model_.counters.sensor_reads.fetch_add(1, std::memory_order_relaxed);
    const bool same = SameCamera(c);
    if (!XuResultValid(result, false))
        model_.Fail("camera_xu_sensor_read(reader %d, %04x) answered %d", slot, reg, result);
    ReadOutcome(c, index, reg, result, same);
}

// Exercises registers that several threads touch at once, so only the range of the answer is
// checked and no book is kept. Writes stay within the scratch range, because one elsewhere could
// hit a register another thread owns.
void HostThread::DoSharedSensor(int slot)
{
    const Context c = Take(slot);
    if (!c.handle)
        return Idle();
    if (rng_() % 2 == 0) {
        const int address = WithNoise(rng_, kScratchBase + static_cast<int>(rng_() % 256));
        const int value = static_cast<int>(rng_() % 256);
        const int result = Call("camera_xu_sensor_write", c.handle, address, 10000,
                                [&] { return api_.camera_xu_sensor_write(c.handle, address, value); });
        model_.counters.sensor_writes.fetch_add(1, std::memory_order_relaxed);
        if (!XuResultValid(result, true))
            model_.Fail("camera_xu_sensor_write(reader %d, %04x) answered %d", slot, address & 0xFFFF, result);
        // Counted here because this path does not go through WriteOutcome, which counts it for
        // owned registers.
        if (result == kNoResultInTime)
            model_.counters.xu_no_result.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    // Anyone's register, only its range is known.
    const int address = static_cast<int>(rng_() % 0x10000);
    const int result = Call("camera_xu_sensor_read", c.handle, address, 10000,
                            [&] { return api_.camera_xu_sensor_read(c.handle, address); });
    model_.counters.sensor_reads.fetch_add(1, std::memory_order_relaxed);
    if (!XuResultValid(result, false))
        model_.Fail("camera_xu_sensor_read(reader %d, %04x) answered %d", slot, address, result);
    if (result == kNoResultInTime)
        model_.counters.xu_no_result.fetch_add(1, std::memory_order_relaxed);
}

void HostThread::DoFinger(int slot)
{
    const Context c = Take(slot);
    if (!c.handle)
        return Idle();
    // Only the owner may write, or its book would not hold. Other threads go straight on to the
    // read.
    if (index_ == kFingerOwner && rng_() % 2 == 0) {
        const int value = static_cast<int>(rng_() % 3);
        const int result = Call("camera_xu_set_finger", c.handle, value, 10000,
                                [&] { return api_.camera_xu_set_finger(c.handle, value); });
        model_.counters.sensor_writes.fetch_add(1, std::memory_order_relaxed);
        const bool same = SameCamera(c);
        if (!XuResultValid(result, true))
            model_.Fail("camera_xu_set_finger(reader %d) answered %d", slot, result);
        WriteOutcome(c, kFingerIndex, value, result, same);
        return;
    }
    const int result = Call("camera_xu_get_finger", c.handle, 0, 10000, [&] { return api_.camera_xu_get_finger(c.handle); });
    model_.counters.sensor_reads.fetch_add(1, std::memory_order_relaxed);
    const bool same = SameCamera(c);
    if (!XuResultValid(result, false))
        model_.Fail("camera_xu_get_finger(reader %d) answered %d", slot, result);
    // The owner can check the value against its book, in the extra entry after its sixteen
    // registers. The others know only the range and count a missing result themselves.
    if (index_ == kFingerOwner)
        ReadOutcome(c, kFingerIndex, CAMERA_FINGER_REGISTER, result, same);
    else if (result == kNoResultInTime)
        model_.counters.xu_no_result.fetch_add(1, std::memory_order_relaxed);
}

void HostThread::DoFlash(int slot)
{
    const Context c = Take(slot);
    if (!c.handle)
        return Idle();
    // Four destinations are used in turn, so each rests for three further flash reads before it is
    // compared with its copy. The comparison must come before the refill, which would wipe out a
    // late write.
    FlashBuffer &fb = flash_[next_flash_];
    next_flash_ = (next_flash_ + 1) % flash_.size();
    if (fb.armed && fb.bytes != fb.after_return)
        model_.Fail("flash bytes were written into a destination after its call had returned");

    // Mostly short reads anywhere; sometimes across the 16-bit wrap or with noise above it.
    int address = static_cast<int>(rng_() % 0x10000);
    // From 0xFFF8, for example, a read of 16 bytes runs 8 bytes past 0xFFFF.
    if (rng_() % 8 == 0)
        address = 0xFFF0 + static_cast<int>(rng_() % 16);
    if (rng_() % 8 == 0)
        address |= 0x30000;
    // At most 64 of the 80 bytes are asked for, which leaves at least 16 behind them to show an
    // overrun.
    const int length = 1 + static_cast<int>(rng_() % 64);
    fb.bytes.fill(kFlashFill);
    // Chunks are 8 bytes, rounded up: 20 bytes make 3 chunks and a bound of 3 * 2100 + 10000 =
    // 16300 ms.
    const int chunks = (length + 7) / 8;
    const int result = Call("camera_xu_flash_read", c.handle, length, static_cast<DWORD>(chunks) * 2100 + 10000,
                            [&] { return api_.camera_xu_flash_read(c.handle, address, length, fb.bytes.data()); });
    // Copied as soon as the call returns and before any check, so that a later difference can only
    // come from a write after the return.
    fb.after_return = fb.bytes;
    fb.armed = true;
    model_.counters.flash_reads.fetch_add(1, std::memory_order_relaxed);

    if (!XuResultValid(result, false)) {
        model_.Fail("camera_xu_flash_read(reader %d, %04x, %d) answered %d", slot, address, length, result);
        return;
    }
    if (result == kNoResultInTime)
        model_.counters.xu_no_result.fetch_add(1, std::memory_order_relaxed);
    for (std::size_t i = static_cast<std::size_t>(length); i < fb.bytes.size(); ++i) {
        if (fb.bytes[i] != kFlashFill) {
            model_.Fail("camera_xu_flash_read(reader %d, %04x, %d) wrote byte %d, beyond the length", slot, address,
                        length, static_cast<int>(i));
            break;
        }
    }
    // Every byte it wrote is the flash byte of its address; a successful read wrote them all.
    for (int i = 0; i < length; ++i) {
        const unsigned char expected = FlashByte(static_cast<unsigned>(address + i));
        const unsigned char got = fb.bytes[static_cast<std::size_t>(i)];
        // After a failure a byte may be either correct or still the fill, as the read may have
        // stopped part way. After a success the fill is accepted only where flash holds that
        // value.
        if (got != expected && (result >= 0 || got != kFlashFill)) {
            model_.Fail("camera_xu_flash_read(reader %d, %04x, %d) answered %d with byte %d = %02x, flash holds %02x",
                        slot, address, length, result, i, got, expected);
            break;
        }
    }
    // A successful read answers with the first byte of its last chunk. For 20 bytes from 0x0100
    // that chunk starts at 0x0100 + 8 * 2 = 0x0110.
    const unsigned last_chunk = static_cast<unsigned>(address + 8 * (chunks - 1));
    if (result >= 0 && result != FlashByte(last_chunk))
        model_.Fail("camera_xu_flash_read(reader %d, %04x, %d) answered %d, the last chunk starts with %d", slot,
                    address, length, result, FlashByte(last_chunk));
}

}  // namespace soak
