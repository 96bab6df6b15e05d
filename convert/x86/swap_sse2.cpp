// YUY2 rows back to UYVY with the changed count, and the count between two
// YUY2 rows, four macropixels (one vector) at a time. The swap alone stays
// the plain loop at this level, which the compiler vectorises faster.
#include <emmintrin.h>

#include "convert/convert.h"
#include "convert/x86/yuy2_sse2.h"

namespace convert::sse2 {

namespace {

constexpr int32_t kStep = 4;  // macropixels per vector step

__m128i Swapped(__m128i v) {
    return _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
}

// A macropixel is one 32-bit element: the masks of equal ones are -1, so
// subtracting them counts up. Each lane counts at most pairs / 4.
int32_t LaneSum(__m128i counts) {
    const __m128i pairs = _mm_add_epi32(counts, _mm_shuffle_epi32(counts, _MM_SHUFFLE(1, 0, 3, 2)));
    return _mm_cvtsi128_si32(
        _mm_add_epi32(pairs, _mm_shuffle_epi32(pairs, _MM_SHUFFLE(2, 3, 0, 1))));
}

}  // namespace

int32_t UnswapRow(const uint8_t* yuy2, int32_t pairs, uint8_t* uyvy) {
    __m128i unchanged = _mm_setzero_si128();
    int32_t m = 0;
    for (; m + kStep <= pairs; m += kStep) {
        const __m128i now = Swapped(Load(yuy2 + 4 * m));
        unchanged = _mm_sub_epi32(unchanged, _mm_cmpeq_epi32(now, Load(uyvy + 4 * m)));
        Store(uyvy + 4 * m, now);
    }
    int32_t changed = m - LaneSum(unchanged);
    if (m < pairs) changed += UnswapRow_c(yuy2 + 4 * m, pairs - m, uyvy + 4 * m);
    return changed;
}

int32_t CountChangedRow(const uint8_t* before, const uint8_t* after, int32_t pairs) {
    __m128i unchanged = _mm_setzero_si128();
    int32_t m = 0;
    for (; m + kStep <= pairs; m += kStep)
        unchanged =
            _mm_sub_epi32(unchanged, _mm_cmpeq_epi32(Load(before + 4 * m), Load(after + 4 * m)));
    int32_t changed = m - LaneSum(unchanged);
    if (m < pairs) changed += CountChangedRow_c(before + 4 * m, after + 4 * m, pairs - m);
    return changed;
}

}  // namespace convert::sse2
