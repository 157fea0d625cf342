#include "trace/trace_keystream.h"

#include <windows.h>

#include <bit>
#include <cstring>

namespace rv::trace {

namespace {

// Eight bytes as TEA takes them: y from the first four, z from the last four, both
// little-endian (the order of every target this builds for).
std::uint64_t Load64(const unsigned char *p)
{
    std::uint64_t value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

void Store64(unsigned char *p, std::uint64_t value) { std::memcpy(p, &value, sizeof value); }

static_assert(std::endian::native == std::endian::little, "blocks are loaded in their little-endian order");

std::uint64_t Tea(std::uint64_t input, const CTeaKey &key)
{
    std::uint32_t y = static_cast<std::uint32_t>(input);
    std::uint32_t z = static_cast<std::uint32_t>(input >> 32);
    TeaEncipherBlock(y, z, key);
    return static_cast<std::uint64_t>(y) | static_cast<std::uint64_t>(z) << 32;
}

}  // namespace

void CKeystreamMemo::Start(const CTeaKey &key, const CFeedbackBlock &initial)
{
    Wipe();
    key_ = key;
    first_ = Tea(Load64(initial.bytes), key_);
}

void CKeystreamMemo::Wipe()
{
    SecureZeroMemory(this, sizeof *this);
}

std::uint64_t CKeystreamMemo::Keystream(std::uint64_t input)
{
    // Fibonacci hashing: the top bits of the product depend on every input bit.
    CSlot &slot = slots_[(input * 0x9E3779B97F4A7C15ull) >> (64 - kSlotBits)];
    if (!slot.filled || slot.input != input)
        slot = CSlot{input, Tea(input, key_), true};
    return slot.output;
}

void CKeystreamMemo::Encipher(unsigned char *text, std::size_t n)
{
    std::uint64_t feedback = 0;
    std::size_t done = 0;
    // Whole pieces: the enciphered piece is the next block's input.
    for (; n - done >= 8; done += 8) {
        const std::uint64_t enciphered = Load64(text + done) ^ (done == 0 ? first_ : Keystream(feedback));
        Store64(text + done, enciphered);
        feedback = enciphered;
    }
    if (done < n) {
        unsigned char block[8];
        Store64(block, done == 0 ? first_ : Keystream(feedback));
        for (std::size_t i = 0; done + i < n; ++i)
            text[done + i] ^= block[i];
    }
}

}  // namespace rv::trace
