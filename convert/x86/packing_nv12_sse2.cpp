// NV12 rows back from YUY2 rows, sixteen macropixels (64 YUY2 bytes) at a
// time. The way there stays the plain loop at this level, which the compiler
// vectorises as fast.
#include <emmintrin.h>

#include "convert/convert.h"
#include "convert/x86/yuy2_sse2.h"

namespace convert::sse2 {

namespace {

constexpr int32_t kStep = 16;  // macropixels per vector step

}  // namespace

// A macropixel's two luma bytes are one 16-bit word, and so are its U and V:
// it is unchanged where both words compare equal.
int32_t UnpackLumaNv12Row(const uint8_t* yuy2, int32_t pairs, uint8_t* luma, const uint8_t* uv) {
    const __m128i low_bytes = _mm_set1_epi16(0x00FF);
    __m128i unchanged_sums = _mm_setzero_si128();
    int32_t m = 0;
    for (; m + kStep <= pairs; m += kStep) {
        const uint8_t* in = yuy2 + 4 * m;
        for (int half = 0; half < 2; ++half) {
            const __m128i a0 = Load(in + 32 * half), a1 = Load(in + 32 * half + 16);
            const __m128i luma_now =
                _mm_packus_epi16(_mm_and_si128(a0, low_bytes), _mm_and_si128(a1, low_bytes));
            const __m128i uv_now = _mm_packus_epi16(_mm_srli_epi16(a0, 8), _mm_srli_epi16(a1, 8));
            const ptrdiff_t at = 2 * ptrdiff_t{m} + 16 * half;
            const __m128i same = _mm_and_si128(_mm_cmpeq_epi16(luma_now, Load(luma + at)),
                                               _mm_cmpeq_epi16(uv_now, Load(uv + at)));
            unchanged_sums = _mm_add_epi64(unchanged_sums, _mm_sad_epu8(same, _mm_setzero_si128()));
            Store(luma + at, luma_now);
        }
    }
    int32_t changed = m - CountUnchanged(unchanged_sums, 2 * 255);
    if (m < pairs)
        changed += UnpackLumaNv12Row_c(yuy2 + 4 * m, pairs - m, luma + 2 * m, uv + 2 * m);
    return changed;
}

}  // namespace convert::sse2
