// The record cipher against a reference written here from its definition: TEA with
// sign-filling right shifts, in 64-bit cipher feedback from the build's initial block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "trace/trace_cipher.h"
#include "trace/trace_keystream.h"
#include "trace/trace_records.h"

namespace {

using rv::trace::CFeedbackBlock;
using rv::trace::CTeaKey;

// Reads eight hex digits with the most significant first: "01234567" gives 0x01234567, whatever
// the byte order of the machine.
std::uint32_t HexWord(const std::string &hex, std::size_t at) { return static_cast<std::uint32_t>(std::stoul(hex.substr(at, 8), nullptr, 16)); }

CTeaKey SettingKey()
{
    // The setting is read as 32 hex digits, eight for each key word, in the order of the words.
    const std::string hex = RVTEST_TRACE_KEY;
    return CTeaKey{{HexWord(hex, 0), HexWord(hex, 8), HexWord(hex, 16), HexWord(hex, 24)}};
}

CFeedbackBlock SettingBlock()
{
    const std::string hex = RVTEST_TRACE_IV;
    CFeedbackBlock block;
    // Two digits make one byte, in text order; unlike the key words, nothing here is grouped into
    // 32-bit numbers.
    for (int i = 0; i < 8; ++i)
        block.bytes[i] = static_cast<unsigned char>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
    return block;
}

// The right shift of a signed 32-bit half, spelled out: the vacated bits take the sign.
std::uint32_t SignFillingShift(std::uint32_t v, int bits)
{
    std::uint32_t shifted = v >> bits;
    // For v = 0x80000000 and 5 bits the plain shift gives 0x04000000, the mask adds 0xF8000000,
    // and the result is 0xFC000000. The shift count must stay below 32.
    if (v & 0x80000000u)
        shifted |= ~(0xFFFFFFFFu >> bits);
    return shifted;
}

// Enciphers the two halves in place. With arithmetic false it is the textbook cipher, which the
// block test uses to show that the two variants differ.
void ReferenceTea(std::uint32_t v[2], const CTeaKey &key, bool arithmetic)
{
    auto shift = [&](std::uint32_t x) { return arithmetic ? SignFillingShift(x, 5) : x >> 5; };
    std::uint32_t y = v[0], z = v[1], sum = 0;
    for (int i = 0; i < 32; ++i) {
        // The sum grows before the halves are mixed, so the first round already uses the constant
        // and not 0.
        sum += 0x9E3779B9u;
        y += ((z << 4) + key.k[0]) ^ (z + sum) ^ (shift(z) + key.k[1]);
        // Uses the y just updated by the line above; computing both halves from the old values
        // would be another cipher.
        z += ((y << 4) + key.k[2]) ^ (y + sum) ^ (shift(y) + key.k[3]);
    }
    v[0] = y;
    v[1] = z;
}

// The block is a copy that serves as the feedback register, so each call starts from the caller's
// block. Only the enciphering direction of the block cipher is needed.
std::vector<unsigned char> ReferenceCfb(std::vector<unsigned char> text, const CTeaKey &key, CFeedbackBlock block)
{
    for (std::size_t at = 0; at < text.size(); at += 8) {
        std::uint32_t v[2];
        // The halves are loaded and stored with the lowest byte first, spelled out so that the
        // reference does not lean on the machine's byte order.
        for (int h = 0; h < 2; ++h)
            v[h] = block.bytes[4 * h] | block.bytes[4 * h + 1] << 8 | block.bytes[4 * h + 2] << 16 |
                   static_cast<std::uint32_t>(block.bytes[4 * h + 3]) << 24;
        ReferenceTea(v, key, true);
        for (int i = 0; i < 8; ++i)
            block.bytes[i] = static_cast<unsigned char>(v[i / 4] >> (8 * (i % 4)));
        for (std::size_t i = 0; i < 8 && at + i < text.size(); ++i) {
            text[at + i] ^= block.bytes[i];
            // The enciphered byte, not the keystream byte, feeds the next block. A short last
            // piece leaves the rest of the register as keystream, which no later block reads.
            block.bytes[i] = text[at + i];
        }
    }
    return text;
}

// A repeatable pattern of 11, 48, 85 and so on, modulo 256. As 37 is odd, a value returns only
// after 256 bytes, so neighbouring blocks differ.
std::vector<unsigned char> Text(std::size_t n)
{
    std::vector<unsigned char> text(n);
    for (std::size_t i = 0; i < n; ++i)
        text[i] = static_cast<unsigned char>(i * 37 + 11);
    return text;
}

}  // namespace

TEST(TraceCipher, KeyAndInitialBlockComeFromTheBuildSettings)
{
    const CTeaKey key = rv::trace::BuildTraceKey();
    const CTeaKey expected = SettingKey();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(key.k[i], expected.k[i]) << i;
    const CFeedbackBlock block = rv::trace::BuildTraceInitialBlock();
    const CFeedbackBlock expected_block = SettingBlock();
    EXPECT_EQ(std::vector<unsigned char>(block.bytes, block.bytes + 8),
              std::vector<unsigned char>(expected_block.bytes, expected_block.bytes + 8));
}

TEST(TraceCipher, TeaBlockShiftsRightArithmetically)
{
    const CTeaKey key{{0x01234567u, 0x89ABCDEFu, 0xFEDCBA98u, 0x76543210u}};
    struct Case {
        std::uint32_t y, z;
    };
    // The top bit is tried in neither half, in each alone and in both, since the sign decides what
    // the right shift fills in.
    const Case cases[] = {{0, 0}, {0x80000000u, 0}, {0, 0x80000000u}, {0xFFFFFFFFu, 0xFFFFFFFFu},
                          {0x12345678u, 0x9ABCDEF0u}, {0x7FFFFFFFu, 0x00000001u}};
    for (const Case &c : cases) {
        std::uint32_t expected[2] = {c.y, c.z};
        ReferenceTea(expected, key, true);
        std::uint32_t y = c.y, z = c.z;
        rv::trace::TeaEncipherBlock(y, z, key);
        EXPECT_EQ(y, expected[0]) << std::hex << c.y << " " << c.z;
        EXPECT_EQ(z, expected[1]) << std::hex << c.y << " " << c.z;

        // Halves with the top bit set are where the textbook cipher differs.
        std::uint32_t textbook[2] = {c.y, c.z};
        ReferenceTea(textbook, key, false);
        // Nothing is claimed for inputs with both top bits clear: later rounds can set them, so
        // those results may differ too.
        if ((c.y | c.z) & 0x80000000u) {
            EXPECT_TRUE(textbook[0] != y || textbook[1] != z);
        }
    }
}

TEST(TraceCipher, FeedbackModeMatchesReferenceForEveryLength)
{
    const CTeaKey key = rv::trace::BuildTraceKey();
    const CFeedbackBlock block = rv::trace::BuildTraceInitialBlock();
    // The lengths lie on and beside block boundaries: 399 is 49 whole blocks and 7 bytes, 400 is
    // exactly 50 blocks.
    for (std::size_t n : {0u, 1u, 7u, 8u, 9u, 16u, 17u, 399u, 400u}) {
        SCOPED_TRACE(n);
        const std::vector<unsigned char> plain = Text(n);
        std::vector<unsigned char> text = plain;
        rv::trace::CfbEncipher(text.data(), n, key, block);
        EXPECT_EQ(text, ReferenceCfb(plain, key, block));
        // An empty text has no byte that could change, so it must be left out of this check.
        if (n > 0) {
            EXPECT_NE(text, plain);
        }
        rv::trace::CfbDecipher(text.data(), n, key, block);
        EXPECT_EQ(text, plain);
    }
}

TEST(TraceCipher, PiecesAreCipheredBlockByBlock)
{
    const CTeaKey key = rv::trace::BuildTraceKey();
    const CFeedbackBlock block = rv::trace::BuildTraceInitialBlock();
    // Eight bytes take one block: the first eight of nine encipher as the eight alone.
    std::vector<unsigned char> eight = Text(8), nine = Text(9);
    rv::trace::CfbEncipher(eight.data(), 8, key, block);
    rv::trace::CfbEncipher(nine.data(), 9, key, block);
    EXPECT_TRUE(std::equal(eight.begin(), eight.end(), nine.begin()));
    // The ninth byte depends on the enciphered first block: change byte 0 and it changes.
    std::vector<unsigned char> other = Text(9);
    // Flipping one bit of byte 0 flips the same bit of its enciphered byte, which is input to the
    // block that makes byte 8's keystream.
    other[0] ^= 1;
    rv::trace::CfbEncipher(other.data(), 9, key, block);
    EXPECT_NE(other[8], nine[8]);
}

// If the feedback register carried over from one record to the next, the second text would start
// from another block and come out different.
TEST(TraceCipher, EqualTextsEncipherAlikeSinceEveryRecordStartsAfresh)
{
    std::vector<unsigned char> a = Text(40), b = Text(40);
    rv::trace::EncipherRecordText(a.data(), a.size());
    rv::trace::EncipherRecordText(b.data(), b.size());
    EXPECT_EQ(a, b);
}

// The keystream kept per trace start gives the cipher's bytes for every text: lengths
// around the block size, texts that share their first blocks, far more blocks than the
// table holds (so slots are taken over), and a new start with another key.
TEST(TraceCipher, RememberedKeystreamGivesTheCipherBytesOfEveryText)
{
    const CFeedbackBlock block = rv::trace::BuildTraceInitialBlock();
    auto memo = std::make_unique<rv::trace::CKeystreamMemo>();
    // The memo is given no key here: it uses the one from its last Start, so the key passed for
    // the expected bytes must be that same one.
    auto expect_cipher_bytes = [&](std::vector<unsigned char> text, const CTeaKey &key) {
        std::vector<unsigned char> expected = text;
        rv::trace::CfbEncipher(expected.data(), expected.size(), key, block);
        memo->Encipher(text.data(), text.size());
        EXPECT_EQ(text, expected);
    };
    const CTeaKey key = rv::trace::BuildTraceKey();
    memo->Start(key, block);
    // The second round sends the same texts again, when the table already holds blocks from the
    // first, so both remembered and replaced slots are exercised.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        for (std::size_t n : {0u, 1u, 7u, 8u, 9u, 16u, 17u, 400u})
            expect_cipher_bytes(Text(n), key);
        for (int i = 0; i < 2000; ++i) {
            std::vector<unsigned char> text = Text(24);
            // For i = 35, byte 11 becomes 2 and byte 0 becomes 2. Positions 8 to 23 vary the
            // second or third block, while byte 0 allows just three different first blocks.
            text[8 + i % 16] = static_cast<unsigned char>(i / 16);   // shared first block, then apart
            text[0] = static_cast<unsigned char>(i % 3);
            expect_cipher_bytes(text, key);
        }
    }
    // One changed key bit is enough. These 40 bytes also began the 400-byte text above, so a block
    // remembered under the old key could match and give wrong bytes.
    const CTeaKey other{{key.k[0] ^ 1u, key.k[1], key.k[2], key.k[3]}};
    memo->Start(other, block);
    expect_cipher_bytes(Text(40), other);
}
