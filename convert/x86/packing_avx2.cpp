// Planar rows to YUY2 rows and back, 32 macropixels (128 YUY2 bytes) at a
// time. The byte interleaves and packs work within 128-bit lanes; the
// permutes after them put the lanes back in row order.
#include <immintrin.h>

#include <type_traits>

#include "convert/convert.h"

namespace convert::avx2 {

namespace {

constexpr int32_t kStep = 32;  // macropixels per vector step

__m256i Load(const uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

void Store(uint8_t* p, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

// 64-bit quarters 0 2 1 3: undoes a pack or an interleave of two registers.
__m256i QuartersInOrder(__m256i v) {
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
Samples Split(const uint8_t* yuy2) {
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

// All ones in byte m where all four bytes of macropixel m equal the original.
__m256i Unchanged(const Samples& now, const uint8_t* luma, const uint8_t* u, const uint8_t* v) {
    // A macropixel's two luma bytes are one 16-bit word; the pack to bytes
    // leaves the quarters in the order 0 2 1 3.
    const __m256i luma_same = QuartersInOrder(_mm256_packs_epi16(
        _mm256_cmpeq_epi16(now.luma0, Load(luma)), _mm256_cmpeq_epi16(now.luma1, Load(luma + 32))));
    return _mm256_and_si256(luma_same, _mm256_and_si256(_mm256_cmpeq_epi8(now.u, Load(u)),
                                                        _mm256_cmpeq_epi8(now.v, Load(v))));
}

// Sums of 255 per unchanged macropixel in four 64-bit lanes, divided out at
// the end: psadbw adds the bytes of the masks without a popcount instruction.
int32_t CountUnchanged(__m256i sums) {
    const __m128i pair =
        _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
    const uint64_t total = uint64_t(_mm_cvtsi128_si64(pair)) +
                           uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(pair, pair)));
    return int32_t(total / 255);
}

// The vector steps of both unpacks: the chroma is stored when Chroma is
// uint8_t and only compared when it is const uint8_t. Returns the macropixels
// done, a multiple of kStep, and sets *changed to how many of them changed.
template <class Chroma>
int32_t UnpackSteps(const uint8_t* yuy2, int32_t pairs, uint8_t* luma, Chroma* u, Chroma* v,
                    int32_t* changed) {
    __m256i unchanged_sums = _mm256_setzero_si256();
    int32_t m = 0;
    for (; m + kStep <= pairs; m += kStep) {
        const Samples now = Split(yuy2 + 4 * m);
        const __m256i same = Unchanged(now, luma + 2 * m, u + m, v + m);
        unchanged_sums =
            _mm256_add_epi64(unchanged_sums, _mm256_sad_epu8(same, _mm256_setzero_si256()));
        Store(luma + 2 * m, now.luma0);
        Store(luma + 2 * m + 32, now.luma1);
        if constexpr (!std::is_const_v<Chroma>) {
            Store(u + m, now.u);
            Store(v + m, now.v);
        }
    }
    *changed = m - CountUnchanged(unchanged_sums);
    return m;
}

}  // namespace

void PackRow(const uint8_t* luma, const uint8_t* u, const uint8_t* v, int32_t pairs,
             uint8_t* yuy2) {
    int32_t m = 0;
    for (; m + kStep <= pairs; m += kStep) {
        // With the quarters of U and V in the order 0 2 1 3, the in-lane
        // interleave gives the chroma pairs of macropixels 0 .. 15, then 16 .. 31.
        const __m256i cu = QuartersInOrder(Load(u + m)), cv = QuartersInOrder(Load(v + m));
        const __m256i uv[2] = {_mm256_unpacklo_epi8(cu, cv), _mm256_unpackhi_epi8(cu, cv)};
        for (int half = 0; half < 2; ++half) {
            // Macropixels 0-3 | 8-11 and 4-7 | 12-15 of this half.
            const __m256i luma_half = Load(luma + 2 * m + 32 * half);
            const __m256i lo = _mm256_unpacklo_epi8(luma_half, uv[half]);
            const __m256i hi = _mm256_unpackhi_epi8(luma_half, uv[half]);
            uint8_t* out = yuy2 + 4 * m + 64 * half;
            Store(out, _mm256_permute2x128_si256(lo, hi, 0x20));
            Store(out + 32, _mm256_permute2x128_si256(lo, hi, 0x31));
        }
    }
    if (m < pairs) PackRow_c(luma + 2 * m, u + m, v + m, pairs - m, yuy2 + 4 * m);
}

int32_t UnpackRow(const uint8_t* yuy2, int32_t pairs, uint8_t* luma, uint8_t* u, uint8_t* v) {
    int32_t changed = 0;
    const int32_t m = UnpackSteps(yuy2, pairs, luma, u, v, &changed);
    if (m < pairs) changed += UnpackRow_c(yuy2 + 4 * m, pairs - m, luma + 2 * m, u + m, v + m);
    return changed;
}

int32_t UnpackLumaRow(const uint8_t* yuy2, int32_t pairs, uint8_t* luma, const uint8_t* u,
                      const uint8_t* v) {
    int32_t changed = 0;
    const int32_t m = UnpackSteps(yuy2, pairs, luma, u, v, &changed);
    if (m < pairs) changed += UnpackLumaRow_c(yuy2 + 4 * m, pairs - m, luma + 2 * m, u + m, v + m);
    return changed;
}

}  // namespace convert::avx2
