#include "trace/trace_keystream.h"

#include <windows.h>

namespace rv::trace {

namespace {

std::uint64_t Load64(const unsigned char *p)
{
    return static_cast<std::uint64_t>(LoadLittleEndian(p)) | static_cast<std::uint64_t>(LoadLittleEndian(p + 4)) << 32;
}

void Store64(unsigned char *p, std::uint64_t value)
{
    StoreLittleEndian(p, static_cast<std::uint32_t>(value));
    StoreLittleEndian(p + 4, static_cast<std::uint32_t>(value >> 32));
}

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
    for (std::size_t done = 0; done < n; done += 8) {
        unsigned char block[8];
        Store64(block, done == 0 ? first_ : Keystream(feedback));
        const std::size_t piece = n - done < 8 ? n - done : 8;
        for (std::size_t i = 0; i < piece; ++i) {
            text[done + i] ^= block[i];
            block[i] = text[done + i];
        }
        // Only a whole piece is followed by another, so the feedback is its enciphered bytes.
        feedback = Load64(block);
    }
}

}  // namespace rv::trace
