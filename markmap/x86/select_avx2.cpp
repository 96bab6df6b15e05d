// The selection stages over row operations that test 64 mark bytes at a time.
#include <immintrin.h>

#include "markmap/selection.h"

namespace kestrova::avx2 {

namespace {

constexpr int32_t kLanes = 32;  // bytes per vector
constexpr int32_t kBlock = 64;  // bytes per test: two vectors, one bit each

__m256i Load(const uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// One bit per byte of the 64 from p: where `match` (of a vector) holds.
template <class Match>
uint64_t BlockBits(const uint8_t* p, Match match) {
    return uint64_t(uint32_t(_mm256_movemask_epi8(match(Load(p))))) |
           uint64_t(uint32_t(_mm256_movemask_epi8(match(Load(p + kLanes))))) << 32;
}

uint64_t EqualBits(const uint8_t* p, __m256i value) {
    return BlockBits(p, [&](__m256i bytes) { return _mm256_cmpeq_epi8(bytes, value); });
}
uint64_t BitBits(const uint8_t* p, __m256i bit) {
    return BlockBits(
        p, [&](__m256i bytes) { return _mm256_cmpeq_epi8(_mm256_and_si256(bytes, bit), bit); });
}

// The first x in [from, end) whose bit in bits_at(block start) is set.
// Inlined into every caller, where most searches end in the first block.
template <class BitsAt>
[[gnu::always_inline]] inline int32_t FindFirst(int32_t from, int32_t end, BitsAt bits_at) {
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
[[gnu::always_inline]] inline void ForEachRunOf(int32_t from, int32_t end, BitsAt bits_at,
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

struct Ops {
    static int32_t FindEqual(const uint8_t* row, int32_t from, int32_t end, uint8_t value) {
        const __m256i v = _mm256_set1_epi8(char(value));
        return FindFirst(from, end, [&](int32_t x) { return EqualBits(row + x, v); });
    }
    static int32_t FindNotEqual(const uint8_t* row, int32_t from, int32_t end, uint8_t value) {
        const __m256i v = _mm256_set1_epi8(char(value));
        return FindFirst(from, end, [&](int32_t x) { return ~EqualBits(row + x, v); });
    }
    static int32_t FindLastNotEqual(const uint8_t* row, int32_t before, uint8_t value) {
        const __m256i v = _mm256_set1_epi8(char(value));
        for (int32_t x = before; x > 0; x -= kBlock) {
            // Bytes x - 64 .. x - 1; those before the row's start do not count.
            uint64_t bits = ~EqualBits(row + x - kBlock, v);
            if (x < kBlock) bits &= ~uint64_t{0} << (kBlock - x);
            if (bits) return x - kBlock + 63 - __builtin_clzll(bits);
        }
        return -1;
    }
    template <class Visit>
    static void ForEachRun(const uint8_t* row, int32_t from, int32_t end, uint8_t value,
                           Visit visit) {
        const __m256i v = _mm256_set1_epi8(char(value));
        ForEachRunOf(
            from, end, [&](int32_t x) { return EqualBits(row + x, v); }, visit);
    }
    template <class Visit>
    static void ForEachBitRun(const uint8_t* row, int32_t from, int32_t end, uint8_t bit,
                              Visit visit) {
        const __m256i b = _mm256_set1_epi8(char(bit));
        ForEachRunOf(
            from, end, [&](int32_t x) { return BitBits(row + x, b); }, visit);
    }
    // The row's region marks as bits, 64 entries to a word; the padding's
    // zeros give zero bits.
    static void NoteRegions(SelectionFrame& frame, int32_t row) {
        const __m256i region = _mm256_set1_epi8(MARK_REGION);
        const uint8_t* marks = frame.marks + row * frame.stride;
        uint64_t* bits = frame.region_bits + ptrdiff_t{row} * frame.bits_stride;
        for (int32_t word = 0; word * kBlock < frame.mask_pitch; ++word)
            bits[word] = BitBits(marks + word * kBlock, region);
    }
    // Four rows of region bits ANDed a word at a time; the repair bits,
    // which spreads change as the test goes, are read from the marks.
    static int32_t FindSupported(const SelectionFrame& frame, int32_t row, int32_t from,
                                 int32_t end) {
        const __m256i repair = _mm256_set1_epi8(MARK_REPAIR);
        const ptrdiff_t words = frame.bits_stride;
        const uint64_t* here = frame.region_bits + ptrdiff_t{row} * words;
        const uint8_t* marks = frame.marks + row * frame.stride;
        for (int32_t word = from / kBlock; word * kBlock < end; ++word) {
            uint64_t bits =
                here[word - words] & here[word] & here[word + words] & here[word + 2 * words];
            if (word == from / kBlock) bits &= ~uint64_t{0} << (from % kBlock);
            if (bits) bits &= ~BitBits(marks + word * kBlock, repair);
            if (bits) {
                const int32_t x = word * kBlock + __builtin_ctzll(bits);
                return x < end ? x : end;
            }
        }
        return end;
    }
    // Whole vectors up to the row's padding, whose zeros stay zeros.
    static void Promote(uint8_t* row, int32_t count, uint8_t bit, uint8_t value) {
        const __m256i b = _mm256_set1_epi8(char(bit));
        const __m256i v = _mm256_set1_epi8(char(value));
        for (int32_t x = 0; x < count; x += kLanes) {
            const __m256i bytes = Load(row + x);
            const __m256i has = _mm256_cmpeq_epi8(_mm256_and_si256(bytes, b), b);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + x),
                                _mm256_blendv_epi8(bytes, v, has));
        }
    }
    // Short runs, as most are, in one read-modify-write of a vector: the
    // vector stays inside the map (its slack), and no other writer exists.
    static void Set(uint8_t* row, int32_t from, int32_t count, uint8_t value) {
        const __m256i v = _mm256_set1_epi8(char(value));
        uint8_t* p = row + from;
        for (; count >= kLanes; count -= kLanes, p += kLanes)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
        if (count == 0) return;
        const __m256i inside = _mm256_cmpgt_epi8(
            _mm256_set1_epi8(char(count)),
            _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19,
                             20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm256_blendv_epi8(Load(p), v, inside));
    }
};

}  // namespace

SelectionKernels SelectionTable() {
    return Selection<Ops>::Table();
}

}  // namespace kestrova::avx2
