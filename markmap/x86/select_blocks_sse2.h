// SSE2's blocks for the selection over bit planes (select_bits.h): the tests
// and stores that make the planes and write them back take 64 mark bytes at a
// time, four vectors of 16.
// Included by the SSE2 files alone, each of which gets its own copy (an
// anonymous namespace).
#pragma once

#include <emmintrin.h>

#include <cstdint>

namespace kestrova::sse2 {
namespace {

constexpr int32_t kLanes = 16;  // bytes per vector

inline __m128i Load(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// SSE2 has no byte blend.
inline __m128i Select(__m128i mask, __m128i yes, __m128i no) {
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

    // The bytes of 64 bits, four vectors of 16 from p, where they are set:
    // each vector's two bytes of bits widened to eight bytes each, and the
    // bit of each byte picked out.
    static void SetWhere(uint8_t* p, uint64_t bits, uint8_t value) {
        const Vector v = Splat(value);
        const Vector each = _mm_set1_epi64x(int64_t(0x8040201008040201));  // bit i % 8 of byte i
        for (int quarter = 0; quarter < 4; ++quarter) {
            uint8_t* q = p + quarter * kLanes;
            Vector spread = _mm_cvtsi32_si128(int((bits >> (16 * quarter)) & 0xffff));
            spread = _mm_unpacklo_epi8(spread, spread);
            spread = _mm_unpacklo_epi16(spread, spread);
            spread = _mm_unpacklo_epi32(spread, spread);
            const Vector set = _mm_cmpeq_epi8(_mm_and_si128(spread, each), each);
            _mm_storeu_si128(reinterpret_cast<Vector*>(q), Select(set, v, Load(q)));
        }
    }
};

}  // namespace
}  // namespace kestrova::sse2
