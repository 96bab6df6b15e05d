// Sixteen macropixels (64 YUY2 bytes) split into their planes and compared
// with the samples they were packed from: the parts the SSE2 unpacks share.
// Included only by files built for SSE2.
#pragma once

#include <emmintrin.h>

#include <cstdint>

namespace convert::sse2 {

inline __m128i Load(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

inline void Store(uint8_t* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// The samples of sixteen macropixels, each plane in order.
struct Samples {
    __m128i luma0, luma1;  // luma bytes 0 .. 15 and 16 .. 31
    __m128i u, v;
};

inline Samples Split(const uint8_t* yuy2) {
    const __m128i low_bytes = _mm_set1_epi16(0x00FF);
    const __m128i a0 = Load(yuy2), a1 = Load(yuy2 + 16), a2 = Load(yuy2 + 32), a3 = Load(yuy2 + 48);
    // Luma in the low byte of each 16-bit word, chroma (U V U V ..) in the high.
    const __m128i uv0 = _mm_packus_epi16(_mm_srli_epi16(a0, 8), _mm_srli_epi16(a1, 8));
    const __m128i uv1 = _mm_packus_epi16(_mm_srli_epi16(a2, 8), _mm_srli_epi16(a3, 8));
    return {
        _mm_packus_epi16(_mm_and_si128(a0, low_bytes), _mm_and_si128(a1, low_bytes)),
        _mm_packus_epi16(_mm_and_si128(a2, low_bytes), _mm_and_si128(a3, low_bytes)),
        _mm_packus_epi16(_mm_and_si128(uv0, low_bytes), _mm_and_si128(uv1, low_bytes)),
        _mm_packus_epi16(_mm_srli_epi16(uv0, 8), _mm_srli_epi16(uv1, 8)),
    };
}

// All ones in byte m where all four bytes of macropixel m equal the original
// samples `was` (one chroma byte per macropixel, widened if need be).
inline __m128i Unchanged(const Samples& now, const Samples& was) {
    // A macropixel's two luma bytes are one 16-bit word.
    const __m128i luma_same = _mm_packs_epi16(_mm_cmpeq_epi16(now.luma0, was.luma0),
                                              _mm_cmpeq_epi16(now.luma1, was.luma1));
    return _mm_and_si128(luma_same,
                         _mm_and_si128(_mm_cmpeq_epi8(now.u, was.u), _mm_cmpeq_epi8(now.v, was.v)));
}

// Sums of psadbw over masks of all-ones bytes, in two 64-bit lanes, divided
// by `per_mask` (255 times the mask bytes a macropixel has): the count of
// unchanged macropixels without a popcount instruction.
inline int32_t CountUnchanged(__m128i sums, uint64_t per_mask = 255) {
    const uint64_t total = uint64_t(_mm_cvtsi128_si64(sums)) +
                           uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
    return int32_t(total / per_mask);
}

}  // namespace convert::sse2
