// The selection's row operations over blocks of 64 mark bytes, written once
// for the vector instruction sets. Each set's file supplies its block tests
// and stores as `Blocks`, a type of its own anonymous namespace, so that
// every function here is instantiated for that set alone and compiled with
// its flags only:
//   Blocks::Vector                   a vector register;
//   Blocks::Splat(byte)              the byte in every lane;
//   Blocks::EqualBits(p, v)          bit i set where byte p[i] == v, i < 64;
//   Blocks::BitBits(p, b)            bit i set where p[i] holds every bit of b;
//   Blocks::Promote, Blocks::Set     as Selection asks of its Ops
//                                    (markmap/selection.h).
// The 64 bytes from p are read whole: callers stay inside the maps' padding
// and slack (see SelectionFrame).
#pragma once

#include <cstdint>

#include "markmap/selection.h"

namespace kestrova {

template <class Blocks>
struct BlockOps {
    static constexpr int32_t kBlock = 64;  // bytes per test, one bit each

    static int32_t FindEqual(const uint8_t* row, int32_t from, int32_t end, uint8_t value) {
        const auto v = Blocks::Splat(value);
        return FindFirst(from, end, [&](int32_t x) { return Blocks::EqualBits(row + x, v); });
    }
    static int32_t FindNotEqual(const uint8_t* row, int32_t from, int32_t end, uint8_t value) {
        const auto v = Blocks::Splat(value);
        return FindFirst(from, end, [&](int32_t x) { return ~Blocks::EqualBits(row + x, v); });
    }
    static int32_t FindLastNotEqual(const uint8_t* row, int32_t before, uint8_t value) {
        const auto v = Blocks::Splat(value);
        for (int32_t x = before; x > 0; x -= kBlock) {
            // Bytes x - 64 .. x - 1; those before the row's start do not count.
            uint64_t bits = ~Blocks::EqualBits(row + x - kBlock, v);
            if (x < kBlock) bits &= ~uint64_t{0} << (kBlock - x);
            if (bits) return x - kBlock + 63 - __builtin_clzll(bits);
        }
        return -1;
    }
    template <class Visit>
    static void ForEachRun(const uint8_t* row, int32_t from, int32_t end, uint8_t value,
                           Visit visit) {
        const auto v = Blocks::Splat(value);
        ForEachRunOf(
            from, end, [&](int32_t x) { return Blocks::EqualBits(row + x, v); }, visit);
    }
    template <class Visit>
    static void ForEachBitRun(const uint8_t* row, int32_t from, int32_t end, uint8_t bit,
                              Visit visit) {
        const auto b = Blocks::Splat(bit);
        ForEachRunOf(
            from, end, [&](int32_t x) { return Blocks::BitBits(row + x, b); }, visit);
    }
    // The row's region marks as bits, 64 entries to a word; the padding's
    // zeros give zero bits.
    static void NoteRegions(SelectionFrame& frame, int32_t row) {
        const auto region = Blocks::Splat(MARK_REGION);
        const uint8_t* marks = frame.marks + row * frame.stride;
        uint64_t* bits = frame.region_bits + ptrdiff_t{row} * frame.bits_stride;
        for (int32_t word = 0; word * kBlock < frame.mask_pitch; ++word)
            bits[word] = Blocks::BitBits(marks + word * kBlock, region);
    }
    // Four rows of region bits ANDed a word at a time; the repair bits,
    // which spreads change as the test goes, are read from the marks.
    static int32_t FindSupported(const SelectionFrame& frame, int32_t row, int32_t from,
                                 int32_t end) {
        const auto repair = Blocks::Splat(MARK_REPAIR);
        const ptrdiff_t words = frame.bits_stride;
        const uint64_t* here = frame.region_bits + ptrdiff_t{row} * words;
        const uint8_t* marks = frame.marks + row * frame.stride;
        for (int32_t word = from / kBlock; word * kBlock < end; ++word) {
            uint64_t bits =
                here[word - words] & here[word] & here[word + words] & here[word + 2 * words];
            if (word == from / kBlock) bits &= ~uint64_t{0} << (from % kBlock);
            if (bits) bits &= ~Blocks::BitBits(marks + word * kBlock, repair);
            if (bits) {
                const int32_t x = word * kBlock + __builtin_ctzll(bits);
                return x < end ? x : end;
            }
        }
        return end;
    }
    static void Promote(uint8_t* row, int32_t count, uint8_t bit, uint8_t value) {
        Blocks::Promote(row, count, bit, value);
    }
    static void Set(uint8_t* row, int32_t from, int32_t count, uint8_t value) {
        Blocks::Set(row, from, count, value);
    }

  private:
    // The first x in [from, end) whose bit in bits_at(block start) is set.
    // Inlined into every caller, where most searches end in the first block.
    template <class BitsAt>
    [[gnu::always_inline]] static int32_t FindFirst(int32_t from, int32_t end, BitsAt bits_at) {
        for (int32_t x = from; x < end; x += kBlock) {
            if (const uint64_t bits = bits_at(x)) {
                const int32_t found = x + __builtin_ctzll(bits);
                return found < end ? found : end;
            }
        }
        return end;
    }

    // visit(first, last) for each maximal run of set bits of bits_at over
    // [from, end), left to right; a run may go on from one block into the next.
    template <class BitsAt, class Visit>
    [[gnu::always_inline]] static void ForEachRunOf(int32_t from, int32_t end, BitsAt bits_at,
                                                    Visit visit) {
        int32_t open = -1;  // the first x of a run still going at the last block's end
        for (int32_t x = from; x < end; x += kBlock) {
            const int32_t n = end - x < kBlock ? end - x : kBlock;
            const uint64_t valid = n == kBlock ? ~uint64_t{0} : (uint64_t{1} << n) - 1;
            const uint64_t bits = bits_at(x) & valid;
            const uint64_t gaps = ~bits & valid;
            int32_t at = 0;
            while (at < n) {
                if (open < 0) {
                    const uint64_t ahead = bits >> at;
                    if (ahead == 0) break;
                    at += __builtin_ctzll(ahead);
                    open = x + at;
                }
                const uint64_t stop = gaps >> at;
                if (stop == 0) break;
                at += __builtin_ctzll(stop);
                visit(open, x + at - 1);
                open = -1;
            }
        }
        if (open >= 0) visit(open, end - 1);
    }
};

}  // namespace kestrova
