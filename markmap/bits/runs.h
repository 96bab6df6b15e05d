// Runs of set bits in the words of a plane's row (planes.h): bit tricks
// inside a word, and searches and visits along a row whose words a getter
// gives, `word(i)` for word i.
//
// Include it only in an instruction set's own files: everything here has
// internal linkage, so that each such file compiles its own copy with its
// own flags.
#pragma once

#include <cstdint>

#include "markmap/bits/planes.h"

namespace kestrova {
namespace {

// Bit x of a row of a plane.
inline bool Bit(const uint64_t* bits, int32_t x) {
    return (bits[x / kBits] >> (x % kBits)) & 1;
}

// Sets bits from .. from + count - 1 (count >= 1).
inline void SetBits(uint64_t* bits, int32_t from, int32_t count) {
    const int32_t end = from + count;
    for (int32_t x = from; x < end;) {
        const int32_t shift = x % kBits;
        const int32_t n = end - x < kBits - shift ? end - x : kBits - shift;
        const uint64_t ones = n == kBits ? ~uint64_t{0} : (uint64_t{1} << n) - 1;
        bits[x / kBits] |= ones << shift;
        x += n;
    }
}

// The maximal runs that start in `bits`, a word of a row whose previous
// word is `before`.
inline int32_t RunStarts(uint64_t bits, uint64_t before) {
    return CountBits(bits & ~(bits << 1 | before >> 63));
}

// `seeds` and the bits of `through` that connect to them downward (to
// lower bits) inside the word; seeds lie in `through`.
inline uint64_t SpreadDown(uint64_t seeds, uint64_t through) {
    seeds |= through & (seeds >> 1);
    through &= through >> 1;
    seeds |= through & (seeds >> 2);
    through &= through >> 2;
    seeds |= through & (seeds >> 4);
    through &= through >> 4;
    seeds |= through & (seeds >> 8);
    through &= through >> 8;
    seeds |= through & (seeds >> 16);
    through &= through >> 16;
    return seeds | (through & (seeds >> 32));
}

// The same upward: the carry of the addition runs through each run of
// `through` from its lowest seed to its top.
inline uint64_t SpreadUp(uint64_t seeds, uint64_t through) {
    return (through & ~(through + seeds)) | seeds;
}

// The first x in [from, end) whose bit is `set`, else end.
template <bool set, class Word>
[[gnu::always_inline]] inline int32_t FindBit(Word word, int32_t from, int32_t end) {
    for (int32_t x = from; x < end;) {
        const uint64_t w = set ? word(x / kBits) : ~word(x / kBits);
        if (const uint64_t ahead = w >> (x % kBits)) {
            const int32_t found = x + __builtin_ctzll(ahead);
            return found < end ? found : end;
        }
        x = (x / kBits + 1) * kBits;
    }
    return end;
}

// The last x in [0, before) whose bit is clear, else -1.
template <class Word>
[[gnu::always_inline]] inline int32_t FindLastClear(Word word, int32_t before) {
    for (int32_t x = before - 1; x >= 0;) {
        if (const uint64_t behind = ~word(x / kBits) << (kBits - 1 - x % kBits))
            return x - __builtin_clzll(behind);
        x = x / kBits * kBits - 1;
    }
    return -1;
}

// visit(first, last) for each maximal run of set bits inside [from, end),
// left to right, cut at the ends.
template <class Word, class Visit>
[[gnu::always_inline]] inline void ForEachRun(Word word, int32_t from, int32_t end, Visit visit) {
    for (int32_t x = FindBit<true>(word, from, end); x < end; x = FindBit<true>(word, x, end)) {
        const int32_t first = x;
        x = FindBit<false>(word, x, end);
        visit(first, x - 1);
    }
}

}  // namespace
}  // namespace kestrova
