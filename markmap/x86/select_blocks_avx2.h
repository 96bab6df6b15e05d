// AVX2's blocks for the selection over bit planes (select_bits.h): the tests
// and stores that make the planes and write them back take 64 mark bytes at a
// time, two vectors of 32.
// Included by the AVX2 files alone, each of which gets its own copy (an
// anonymous namespace).
#pragma once

#include <immintrin.h>

#include <cstdint>

namespace kestrova::avx2 {
namespace {

constexpr int32_t kLanes = 32;  // bytes per vector

inline __m256i Load(const uint8_t* p) {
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

    // The bytes of 64 bits, two vectors of 32 from p, where they are set.
    static void SetWhere(uint8_t* p, uint64_t bits, uint8_t value) {
        const Vector v = Splat(value);
        const Vector lanes = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2,
                                              2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3);
        const Vector each = _mm256_set1_epi64x(int64_t(0x8040201008040201));  // bit i % 8 of byte i
        for (int half = 0; half < 2; ++half) {
            uint8_t* q = p + half * kLanes;
            const Vector spread =
                _mm256_shuffle_epi8(_mm256_set1_epi32(int(uint32_t(bits >> (32 * half)))), lanes);
            const Vector set = _mm256_cmpeq_epi8(_mm256_and_si256(spread, each), each);
            _mm256_storeu_si256(reinterpret_cast<Vector*>(q), _mm256_blendv_epi8(Load(q), v, set));
        }
    }
};

}  // namespace
}  // namespace kestrova::avx2
