// Rows of more than 8 bits to packed YUY2 rows, sixteen macropixels (64 YUY2
// bytes) a step. A row's last step overlaps the one before it where the row
// is not a whole number of steps: its stores write again what they wrote, as
// no output overlaps an input.
#include <emmintrin.h>

#include "convert/convert.h"

namespace convert::sse2 {

namespace {

constexpr int32_t kStep = 16;  // macropixels per step

__m128i Load(const void* p) {
    return _mm_loadu_si128(static_cast<const __m128i*>(p));
}

void Store(void* p, __m128i v) {
    _mm_storeu_si128(static_cast<__m128i*>(p), v);
}

// Top() of sixteen words, as bytes. A word shifted right by depth - 8 >= 1
// is below 2^15, so the signed saturating pack takes one above 255, which
// only a word above the depth's maximum gives, to 255 = Top(maximum).
__m128i TopBytes(const uint16_t* words, __m128i shift) {
    return _mm_packus_epi16(_mm_srl_epi16(Load(words), shift),
                            _mm_srl_epi16(Load(words + 8), shift));
}

void PackDeepStep(const uint16_t* luma, const uint16_t* u, const uint16_t* v, __m128i shift,
                  uint8_t* yuy2) {
    const __m128i cu = TopBytes(u, shift), cv = TopBytes(v, shift);
    const __m128i uv0 = _mm_unpacklo_epi8(cu, cv), uv1 = _mm_unpackhi_epi8(cu, cv);
    const __m128i luma0 = TopBytes(luma, shift), luma1 = TopBytes(luma + 16, shift);
    Store(yuy2, _mm_unpacklo_epi8(luma0, uv0));
    Store(yuy2 + 16, _mm_unpackhi_epi8(luma0, uv0));
    Store(yuy2 + 32, _mm_unpacklo_epi8(luma1, uv1));
    Store(yuy2 + 48, _mm_unpackhi_epi8(luma1, uv1));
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

}  // namespace convert::sse2
