// Planar rows to YUY2 rows and back, 32 macropixels (128 YUY2 bytes) at a
// time. The byte interleaves and packs work within 128-bit lanes; the
// permutes after them put the lanes back in row order.
#include <immintrin.h>

#include <type_traits>

#include "convert/convert.h"
#include "convert/x86/yuy2_avx2.h"

namespace convert::avx2 {

namespace {

constexpr int32_t kStep = 32;  // macropixels per vector step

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
        const __m256i same =
            Unchanged(now, {Load(luma + 2 * m), Load(luma + 2 * m + 32), Load(u + m), Load(v + m)});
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
