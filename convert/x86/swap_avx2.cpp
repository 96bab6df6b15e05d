// UYVY rows to YUY2 rows and back, and the changed count between two YUY2
// rows, eight macropixels (one vector) at a time.
#include <immintrin.h>

#include "convert/convert.h"
#include "convert/x86/yuy2_avx2.h"

namespace convert::avx2 {

namespace {

constexpr int32_t kStep = 8;  // macropixels per vector step

__m256i Swapped(__m256i v) {
    return _mm256_or_si256(_mm256_slli_epi16(v, 8), _mm256_srli_epi16(v, 8));
}

// A macropixel is one 32-bit element: the masks of equal ones are -1, so
// subtracting them counts up. Each lane counts at most pairs / 8.
int32_t LaneSum(__m256i counts) {
    const __m128i four =
        _mm_add_epi32(_mm256_castsi256_si128(counts), _mm256_extracti128_si256(counts, 1));
    const __m128i two = _mm_add_epi32(four, _mm_shuffle_epi32(four, _MM_SHUFFLE(1, 0, 3, 2)));
    return _mm_cvtsi128_si32(_mm_add_epi32(two, _mm_shuffle_epi32(two, _MM_SHUFFLE(2, 3, 0, 1))));
}

}  // namespace

void SwapRow(const uint8_t* in, int32_t pairs, uint8_t* out) {
    int32_t m = 0;
    for (; m + kStep <= pairs; m += kStep)
        Store(out + 4 * m, Swapped(Load(in + 4 * m)));
    if (m < pairs) SwapRow_c(in + 4 * m, pairs - m, out + 4 * m);
}

int32_t UnswapRow(const uint8_t* yuy2, int32_t pairs, uint8_t* uyvy) {
    __m256i unchanged = _mm256_setzero_si256();
    int32_t m = 0;
    for (; m + kStep <= pairs; m += kStep) {
        const __m256i now = Swapped(Load(yuy2 + 4 * m));
        unchanged = _mm256_sub_epi32(unchanged, _mm256_cmpeq_epi32(now, Load(uyvy + 4 * m)));
        Store(uyvy + 4 * m, now);
    }
    int32_t changed = m - LaneSum(unchanged);
    if (m < pairs) changed += UnswapRow_c(yuy2 + 4 * m, pairs - m, uyvy + 4 * m);
    return changed;
}

int32_t CountChangedRow(const uint8_t* before, const uint8_t* after, int32_t pairs) {
    __m256i unchanged = _mm256_setzero_si256();
    int32_t m = 0;
    for (; m + kStep <= pairs; m += kStep)
        unchanged = _mm256_sub_epi32(unchanged,
                                     _mm256_cmpeq_epi32(Load(before + 4 * m), Load(after + 4 * m)));
    int32_t changed = m - LaneSum(unchanged);
    if (m < pairs) changed += CountChangedRow_c(before + 4 * m, after + 4 * m, pairs - m);
    return changed;
}

}  // namespace convert::avx2
