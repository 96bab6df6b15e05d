// The selection stages over row operations that test 64 mark bytes at a time,
// two vectors of 32.
#include <immintrin.h>

#include "markmap/x86/block_ops.h"

namespace kestrova::avx2 {

namespace {

constexpr int32_t kLanes = 32;  // bytes per vector

__m256i Load(const uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

struct Blocks {
    using Vector = __m256i;

    static Vector Splat(uint8_t byte) { return _mm256_set1_epi8(char(byte)); }

    // One bit per byte of the 64 from p: where `match` (of a vector) holds.
    template <class Match>
    static uint64_t Bits(const uint8_t* p, Match match) {
        return uint64_t(uint32_t(_mm256_movemask_epi8(match(Load(p))))) |
               uint64_t(uint32_t(_mm256_movemask_epi8(match(Load(p + kLanes))))) << 32;
    }
    static uint64_t EqualBits(const uint8_t* p, Vector value) {
        return Bits(p, [&](Vector bytes) { return _mm256_cmpeq_epi8(bytes, value); });
    }
    static uint64_t BitBits(const uint8_t* p, Vector bit) {
        return Bits(
            p, [&](Vector bytes) { return _mm256_cmpeq_epi8(_mm256_and_si256(bytes, bit), bit); });
    }

    // Whole vectors up to the row's padding, whose zeros stay zeros.
    static void Promote(uint8_t* row, int32_t count, uint8_t bit, uint8_t value) {
        const Vector b = Splat(bit);
        const Vector v = Splat(value);
        for (int32_t x = 0; x < count; x += kLanes) {
            const Vector bytes = Load(row + x);
            const Vector has = _mm256_cmpeq_epi8(_mm256_and_si256(bytes, b), b);
            _mm256_storeu_si256(reinterpret_cast<Vector*>(row + x),
                                _mm256_blendv_epi8(bytes, v, has));
        }
    }
    // Short runs, as most are, in one read-modify-write of a vector: the
    // vector stays inside the map (its slack), and no other writer exists.
    static void Set(uint8_t* row, int32_t from, int32_t count, uint8_t value) {
        const Vector v = Splat(value);
        uint8_t* p = row + from;
        for (; count >= kLanes; count -= kLanes, p += kLanes)
            _mm256_storeu_si256(reinterpret_cast<Vector*>(p), v);
        if (count == 0) return;
        const Vector inside = _mm256_cmpgt_epi8(
            _mm256_set1_epi8(char(count)),
            _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19,
                             20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31));
        _mm256_storeu_si256(reinterpret_cast<Vector*>(p), _mm256_blendv_epi8(Load(p), v, inside));
    }
};

}  // namespace

SelectionKernels SelectionTable() {
    return Selection<BlockOps<Blocks>>::Table();
}

SelectionStages StagesTable() {
    return Selection<BlockOps<Blocks>>::Stages();
}

}  // namespace kestrova::avx2
