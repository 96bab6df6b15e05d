// 4:1:1 rows back from YUY2 rows, 32 macropixels (sixteen chroma samples) at
// a time. The way there is the SSE2 loop at this level too: the wider one
// measured no faster.
#include <immintrin.h>

#include "convert/convert.h"
#include "convert/x86/yuy2_avx2.h"

namespace convert::avx2 {

namespace {

constexpr int32_t kStep = 32;  // macropixels per vector step, an even number

__m128i LoadHalf(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

void StoreHalf(uint8_t* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// Sixteen chroma samples, each repeated, in order: the chroma of 32
// macropixels.
__m256i Widened(const uint8_t* chroma) {
    const __m256i words = _mm256_cvtepu8_epi16(LoadHalf(chroma));
    return _mm256_or_si256(words, _mm256_slli_epi16(words, 8));
}

// The rounded means of neighbouring bytes, in 16-bit words: pavgw is
// (a + b + 1) >> 1.
__m256i PairMeans(__m256i bytes) {
    return _mm256_avg_epu16(_mm256_and_si256(bytes, _mm256_set1_epi16(0x00FF)),
                            _mm256_srli_epi16(bytes, 8));
}

}  // namespace

// Each step reads the sixteen chroma samples it then overwrites, and no other.
int32_t Unpack411Row(const uint8_t* yuy2, int32_t pairs, uint8_t* luma, uint8_t* u, uint8_t* v) {
    __m256i unchanged_sums = _mm256_setzero_si256();
    int32_t m = 0;
    for (; m + kStep <= pairs; m += kStep) {
        const Samples now = Split(yuy2 + 4 * m);
        const __m256i same = Unchanged(now, {Load(luma + 2 * m), Load(luma + 2 * m + 32),
                                             Widened(u + m / 2), Widened(v + m / 2)});
        unchanged_sums =
            _mm256_add_epi64(unchanged_sums, _mm256_sad_epu8(same, _mm256_setzero_si256()));
        Store(luma + 2 * m, now.luma0);
        Store(luma + 2 * m + 32, now.luma1);
        // U 0 .. 7, V 0 .. 7 | U 8 .. 15, V 8 .. 15, put in order.
        const __m256i narrowed =
            QuartersInOrder(_mm256_packus_epi16(PairMeans(now.u), PairMeans(now.v)));
        StoreHalf(u + m / 2, _mm256_castsi256_si128(narrowed));
        StoreHalf(v + m / 2, _mm256_extracti128_si256(narrowed, 1));
    }
    int32_t changed = m - CountUnchanged(unchanged_sums);
    if (m < pairs)
        changed += Unpack411Row_c(yuy2 + 4 * m, pairs - m, luma + 2 * m, u + m / 2, v + m / 2);
    return changed;
}

}  // namespace convert::avx2
