// Rows of more than 8 bits to packed YUY2 rows, 32 macropixels (128 YUY2
// bytes) a step. A row's last step overlaps the one before it where the row
// is not a whole number of steps: its stores write again what they wrote,
// as no output overlaps an input.
#include <immintrin.h>

#include "convert/convert.h"
#include "convert/x86/yuy2_avx2.h"

namespace convert::avx2 {

namespace {

constexpr int32_t kStep = 32;  // macropixels per step

__m256i LoadWords(const uint16_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// Top() of 32 words, as bytes in the quarters 0 2 1 3 that the in-lane pack
// leaves. A word shifted right by depth - 8 >= 1 is below 2^15, so the
// signed saturating pack takes one above 255, which only a word above the
// depth's maximum gives, to 255 = Top(maximum).
__m256i TopBytes(const uint16_t* words, __m128i shift) {
    return _mm256_packus_epi16(_mm256_srl_epi16(LoadWords(words), shift),
                               _mm256_srl_epi16(LoadWords(words + 16), shift));
}

// As avx2::PackRow, whose chroma is loaded in the quarters the pack leaves.
void PackDeepStep(const uint16_t* luma, const uint16_t* u, const uint16_t* v, __m128i shift,
                  uint8_t* yuy2) {
    const __m256i cu = TopBytes(u, shift), cv = TopBytes(v, shift);
    const __m256i uv[2] = {_mm256_unpacklo_epi8(cu, cv), _mm256_unpackhi_epi8(cu, cv)};
    for (int half = 0; half < 2; ++half) {
        const __m256i luma_half = QuartersInOrder(TopBytes(luma + 32 * half, shift));
        const __m256i lo = _mm256_unpacklo_epi8(luma_half, uv[half]);
        const __m256i hi = _mm256_unpackhi_epi8(luma_half, uv[half]);
        uint8_t* out = yuy2 + 64 * half;
        Store(out, _mm256_permute2x128_si256(lo, hi, 0x20));
        Store(out + 32, _mm256_permute2x128_si256(lo, hi, 0x31));
    }
}

}  // namespace

// Depth 9 .. 16, as PackDeepRowFn has it; rows of fewer than kStep
// macropixels go to the reference.
void PackDeepRow(const uint16_t* luma, const uint16_t* u, const uint16_t* v, int32_t pairs,
                 int32_t depth, uint8_t* yuy2) {
    if (pairs < kStep) return PackDeepRow_c(luma, u, v, pairs, depth, yuy2);
    const __m128i shift = _mm_cvtsi32_si128(depth - 8);
    int32_t m = 0;
    for (; m + kStep <= pairs; m += kStep)
        PackDeepStep(luma + 2 * m, u + m, v + m, shift, yuy2 + 4 * m);
    if (m < pairs) {
        m = pairs - kStep;
        PackDeepStep(luma + 2 * m, u + m, v + m, shift, yuy2 + 4 * m);
    }
}

}  // namespace convert::avx2
