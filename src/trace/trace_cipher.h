#pragma once
// Record text encipherment: TEA in 64-bit cipher-feedback mode. Shared by the library,
// which enciphers, and the trace reader, which deciphers; both take the key and the
// initial feedback block from the build settings.
//
// This TEA shifts right arithmetically (the halves are taken as signed), unlike the
// textbook cipher; files written by earlier builds depend on it.
#include <cstddef>
#include <cstdint>

#include "rvuvc_build_settings.h"

namespace rv::trace {

struct CTeaKey {
    std::uint32_t k[4];
};

struct CFeedbackBlock {
    unsigned char bytes[8];
};

inline std::uint32_t ShiftRightArithmetic(std::uint32_t value, int bits)
{
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(value) >> bits);
}

// 32 cycles over one block taken as its two little-endian halves.
inline void TeaEncipherBlock(std::uint32_t &y, std::uint32_t &z, const CTeaKey &key)
{
    std::uint32_t sum = 0;
    for (int cycle = 0; cycle < 32; ++cycle) {
        sum += 0x9E3779B9u;
        y += ((z << 4) + key.k[0]) ^ (z + sum) ^ (ShiftRightArithmetic(z, 5) + key.k[1]);
        z += ((y << 4) + key.k[2]) ^ (y + sum) ^ (ShiftRightArithmetic(y, 5) + key.k[3]);
    }
}

inline std::uint32_t LoadLittleEndian(const unsigned char *p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

inline void StoreLittleEndian(unsigned char *p, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(value >> (8 * i));
}

// Runs the feedback block through TEA in place: the keystream for the next piece.
inline void AdvanceFeedback(CFeedbackBlock &block, const CTeaKey &key)
{
    std::uint32_t y = LoadLittleEndian(block.bytes);
    std::uint32_t z = LoadLittleEndian(block.bytes + 4);
    TeaEncipherBlock(y, z, key);
    StoreLittleEndian(block.bytes, y);
    StoreLittleEndian(block.bytes + 4, z);
}

// Cipher feedback in both directions: the enciphered bytes are what is fed back.
inline void CfbEncipher(unsigned char *text, std::size_t n, const CTeaKey &key, CFeedbackBlock block)
{
    for (std::size_t done = 0; done < n; done += 8) {
        AdvanceFeedback(block, key);
        const std::size_t piece = n - done < 8 ? n - done : 8;
        for (std::size_t i = 0; i < piece; ++i) {
            text[done + i] ^= block.bytes[i];
            block.bytes[i] = text[done + i];
        }
    }
}

inline void CfbDecipher(unsigned char *text, std::size_t n, const CTeaKey &key, CFeedbackBlock block)
{
    for (std::size_t done = 0; done < n; done += 8) {
        AdvanceFeedback(block, key);
        const std::size_t piece = n - done < 8 ? n - done : 8;
        for (std::size_t i = 0; i < piece; ++i) {
            const unsigned char enciphered = text[done + i];
            text[done + i] ^= block.bytes[i];
            block.bytes[i] = enciphered;
        }
    }
}

// The build's key, formed at run time from its masked form so that it is not stored as
// such in the binary. The volatile reads keep the compiler from folding it back.
inline CTeaKey BuildTraceKey()
{
    static const unsigned char block[16] = RVUVC_TRACE_KEY_BLOCK;
    static const std::uint32_t masks[4] = RVUVC_TRACE_KEY_MASKS;
    CTeaKey key;
    for (int i = 0; i < 4; ++i) {
        const volatile unsigned char *word = block + 4 * i;
        const volatile std::uint32_t *mask = masks + i;
        unsigned char bytes[4] = {word[0], word[1], word[2], word[3]};
        key.k[i] = LoadLittleEndian(bytes) ^ *mask;
    }
    return key;
}

inline CFeedbackBlock BuildTraceInitialBlock()
{
    return CFeedbackBlock{RVUVC_TRACE_IV};
}

}  // namespace rv::trace
