#pragma once
// The record cipher's keystream, remembered while tracing is on.
//
// Every record is enciphered from the same initial block, so a record's keystream depends
// on its text alone: the first block is the same for every record, the second the same for
// every record whose first eight bytes agree, and so on. Scope names and the fixed parts
// of message lines repeat all the time, so most TEA blocks a record needs were computed
// for an earlier one. CKeystreamMemo keeps TEA's output per input block in a direct-mapped
// table (a lookup is one multiply and one compare) and runs TEA only for blocks it has not
// seen, or whose slot another block took since. The bytes are always CfbEncipher's.
//
// The table holds the key and keystream in the clear, so it is wiped when tracing stops.
#include <cstddef>
#include <cstdint>

#include "trace/trace_cipher.h"

namespace rv::trace {

class CKeystreamMemo {
public:
    // Forgets every block and keeps the key and initial block of this trace start.
    void Start(const CTeaKey &key, const CFeedbackBlock &initial);
    // Overwrites key and keystream; Encipher must not run before the next Start.
    void Wipe();
    // CfbEncipher(text, n, key, initial) in place.
    void Encipher(unsigned char *text, std::size_t n);

private:
    // TEA of one input block, both taken as their 8 bytes little-endian.
    std::uint64_t Keystream(std::uint64_t input);

    static constexpr int kSlotBits = 9;
    struct CSlot {
        std::uint64_t input;
        std::uint64_t output;
        bool filled;
    };

    CTeaKey key_{};
    std::uint64_t first_ = 0;  // the keystream of every record's first block
    CSlot slots_[1u << kSlotBits]{};
};

}  // namespace rv::trace
