// 32 macropixels (128 YUY2 bytes) split into their planes and compared with
// the samples they were packed from: the parts the AVX2 unpacks share.
// Included only by files built for AVX2. The byte interleaves and packs work
// within 128-bit lanes; the permutes after them put the lanes back in row
// order.
#pragma once

#include <immintrin.h>

#include <cstdint>

namespace convert::avx2 {

inline __m256i Load(const uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

inline void Store(uint8_t* p, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

// 64-bit quarters 0 2 1 3: undoes a pack or an interleave of two registers.
inline __m256i QuartersInOrder(__m256i v) {
    return _mm256_permute4x64_epi64(v, _MM_SHUFFLE(3, 1, 2, 0));
}

// The samples of 32 macropixels, each plane in order.
struct Samples {
    __m256i luma0, luma1;  // luma bytes 0 .. 31 and 32 .. 63
    __m256i u, v;
};

// With g0 .. g7 the groups of four macropixels in row order, the four loads
// hold g0 g1 | g2 g3 | g4 g5 | g6 g7. Packing two loads leaves g0 g2 g1 g3
// (in 64-bit quarters) and packing those again leaves g0 g2 g4 g6 g1 g3 g5 g7
// in 32-bit elements.
inline Samples Split(const uint8_t* yuy2) {
    const __m256i low_bytes = _mm256_set1_epi16(0x00FF);
    const __m256i a0 = Load(yuy2), a1 = Load(yuy2 + 32), a2 = Load(yuy2 + 64), a3 = Load(yuy2 + 96);
    const __m256i uv0 = _mm256_packus_epi16(_mm256_srli_epi16(a0, 8), _mm256_srli_epi16(a1, 8));
    const __m256i uv1 = _mm256_packus_epi16(_mm256_srli_epi16(a2, 8), _mm256_srli_epi16(a3, 8));
    const __m256i groups_in_order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    const auto chroma_in_order = [&](__m256i packed) {
        return _mm256_permutevar8x32_epi32(packed, groups_in_order);
    };
    return {
        QuartersInOrder(
            _mm256_packus_epi16(_mm256_and_si256(a0, low_bytes), _mm256_and_si256(a1, low_bytes))),
        QuartersInOrder(
            _mm256_packus_epi16(_mm256_and_si256(a2, low_bytes), _mm256_and_si256(a3, low_bytes))),
        chroma_in_order(_mm256_packus_epi16(_mm256_and_si256(uv0, low_bytes),
                                            _mm256_and_si256(uv1, low_bytes))),
        chroma_in_order(_mm256_packus_epi16(_mm256_srli_epi16(uv0, 8), _mm256_srli_epi16(uv1, 8))),
    };
}

// All ones in byte m where all four bytes of macropixel m equal the original
// samples `was` (one chroma byte per macropixel, widened if need be).
inline __m256i Unchanged(const Samples& now, const Samples& was) {
    // A macropixel's two luma bytes are one 16-bit word; the pack to bytes
    // leaves the quarters in the order 0 2 1 3.
    const __m256i luma_same = QuartersInOrder(_mm256_packs_epi16(
        _mm256_cmpeq_epi16(now.luma0, was.luma0), _mm256_cmpeq_epi16(now.luma1, was.luma1)));
    return _mm256_and_si256(luma_same, _mm256_and_si256(_mm256_cmpeq_epi8(now.u, was.u),
                                                        _mm256_cmpeq_epi8(now.v, was.v)));
}

// Sums of psadbw over masks of all-ones bytes, in four 64-bit lanes, divided
// by `per_mask` (255 times the mask bytes a macropixel has): the count of
// unchanged macropixels without a popcount instruction.
inline int32_t CountUnchanged(__m256i sums, uint64_t per_mask = 255) {
    const __m128i pair =
        _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
    const uint64_t total = uint64_t(_mm_cvtsi128_si64(pair)) +
                           uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(pair, pair)));
    return int32_t(total / per_mask);
}

}  // namespace convert::avx2
