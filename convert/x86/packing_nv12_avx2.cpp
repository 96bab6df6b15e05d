// NV12 rows to YUY2 rows and back, 32 macropixels (128 YUY2 bytes) at a time.
#include <immintrin.h>

#include "convert/convert.h"
#include "convert/x86/yuy2_avx2.h"

namespace convert::avx2 {

namespace {

constexpr int32_t kStep = 32;  // macropixels per vector step

}  // namespace

void PackNv12Row(const uint8_t* luma, const uint8_t* uv, int32_t pairs, uint8_t* yuy2) {
    int32_t m = 0;
    for (; m + kStep <= pairs; m += kStep) {
        for (int half = 0; half < 2; ++half) {
            // Macropixels 0-3 | 8-11 and 4-7 | 12-15 of this half.
            const ptrdiff_t at = 2 * ptrdiff_t{m} + 32 * half;
            const __m256i luma_half = Load(luma + at), uv_half = Load(uv + at);
            const __m256i lo = _mm256_unpacklo_epi8(luma_half, uv_half);
            const __m256i hi = _mm256_unpackhi_epi8(luma_half, uv_half);
            uint8_t* out = yuy2 + 2 * at;
            Store(out, _mm256_permute2x128_si256(lo, hi, 0x20));
            Store(out + 32, _mm256_permute2x128_si256(lo, hi, 0x31));
        }
    }
    if (m < pairs) PackNv12Row_c(luma + 2 * m, uv + 2 * m, pairs - m, yuy2 + 4 * m);
}

// A macropixel's two luma bytes are one 16-bit word, and so are its U and V:
// it is unchanged where both words compare equal.
int32_t UnpackLumaNv12Row(const uint8_t* yuy2, int32_t pairs, uint8_t* luma, const uint8_t* uv) {
    const __m256i low_bytes = _mm256_set1_epi16(0x00FF);
    __m256i unchanged_sums = _mm256_setzero_si256();
    int32_t m = 0;
    for (; m + kStep <= pairs; m += kStep) {
        const uint8_t* in = yuy2 + 4 * m;
        for (int half = 0; half < 2; ++half) {
            const __m256i a0 = Load(in + 64 * half), a1 = Load(in + 64 * half + 32);
            const __m256i luma_now = QuartersInOrder(_mm256_packus_epi16(
                _mm256_and_si256(a0, low_bytes), _mm256_and_si256(a1, low_bytes)));
            const __m256i uv_now = QuartersInOrder(
                _mm256_packus_epi16(_mm256_srli_epi16(a0, 8), _mm256_srli_epi16(a1, 8)));
            const ptrdiff_t at = 2 * ptrdiff_t{m} + 32 * half;
            const __m256i same = _mm256_and_si256(_mm256_cmpeq_epi16(luma_now, Load(luma + at)),
                                                  _mm256_cmpeq_epi16(uv_now, Load(uv + at)));
            unchanged_sums =
                _mm256_add_epi64(unchanged_sums, _mm256_sad_epu8(same, _mm256_setzero_si256()));
            Store(luma + at, luma_now);
        }
    }
    int32_t changed = m - CountUnchanged(unchanged_sums, 2 * 255);
    if (m < pairs)
        changed += UnpackLumaNv12Row_c(yuy2 + 4 * m, pairs - m, luma + 2 * m, uv + 2 * m);
    return changed;
}

}  // namespace convert::avx2
