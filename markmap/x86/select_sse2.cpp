// The selection stages over row operations that test 64 mark bytes at a time,
// four vectors of 16.
#include <emmintrin.h>

#include "markmap/x86/block_ops.h"

namespace kestrova::sse2 {

namespace {

constexpr int32_t kLanes = 16;  // bytes per vector

__m128i Load(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// SSE2 has no byte blend.
__m128i Select(__m128i mask, __m128i yes, __m128i no) {
    return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

struct Blocks {
    using Vector = __m128i;

    static Vector Splat(uint8_t byte) { return _mm_set1_epi8(char(byte)); }

    // One bit per byte of the 64 from p: where `match` (of a vector) holds.
    template <class Match>
    static uint64_t Bits(const uint8_t* p, Match match) {
        uint64_t bits = 0;
        for (int i = 0; i < 64 / kLanes; ++i)
            bits |= uint64_t(uint32_t(_mm_movemask_epi8(match(Load(p + i * kLanes)))))
                    << (i * kLanes);
        return bits;
    }
    static uint64_t EqualBits(const uint8_t* p, Vector value) {
        return Bits(p, [&](Vector bytes) { return _mm_cmpeq_epi8(bytes, value); });
    }
    static uint64_t BitBits(const uint8_t* p, Vector bit) {
        return Bits(p,
                    [&](Vector bytes) { return _mm_cmpeq_epi8(_mm_and_si128(bytes, bit), bit); });
    }

    // Whole vectors up to the row's padding, whose zeros stay zeros.
    static void Promote(uint8_t* row, int32_t count, uint8_t bit, uint8_t value) {
        const Vector b = Splat(bit);
        const Vector v = Splat(value);
        for (int32_t x = 0; x < count; x += kLanes) {
            const Vector bytes = Load(row + x);
            const Vector has = _mm_cmpeq_epi8(_mm_and_si128(bytes, b), b);
            _mm_storeu_si128(reinterpret_cast<Vector*>(row + x), Select(has, v, bytes));
        }
    }
    // Short runs, as most are, in one read-modify-write of a vector: the
    // vector stays inside the map (its slack), and no other writer exists.
    static void Set(uint8_t* row, int32_t from, int32_t count, uint8_t value) {
        const Vector v = Splat(value);
        uint8_t* p = row + from;
        for (; count >= kLanes; count -= kLanes, p += kLanes)
            _mm_storeu_si128(reinterpret_cast<Vector*>(p), v);
        if (count == 0) return;
        const Vector inside =
            _mm_cmpgt_epi8(_mm_set1_epi8(char(count)),
                           _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
        _mm_storeu_si128(reinterpret_cast<Vector*>(p), Select(inside, v, Load(p)));
    }
};

}  // namespace

SelectionKernels SelectionTable() {
    return Selection<BlockOps<Blocks>>::Table();
}

SelectionStages StagesTable() {
    return Selection<BlockOps<Blocks>>::Stages();
}

}  // namespace kestrova::sse2
