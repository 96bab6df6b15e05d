// 4:1:1 rows to YUY2 rows and back, sixteen macropixels (eight chroma samples)
// at a time.
#include <emmintrin.h>

#include "convert/convert.h"
#include "convert/x86/yuy2_sse2.h"

namespace convert::sse2 {

namespace {

constexpr int32_t kStep = 16;  // macropixels per vector step, an even number

__m128i LoadHalf(const uint8_t* p) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}

void StoreHalf(uint8_t* p, __m128i v) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
}

// Eight chroma samples, each repeated: the chroma of sixteen macropixels.
__m128i Widened(const uint8_t* chroma) {
    const __m128i c = LoadHalf(chroma);
    return _mm_unpacklo_epi8(c, c);
}

// The rounded means of neighbouring bytes, in 16-bit words: pavgw is
// (a + b + 1) >> 1.
__m128i PairMeans(__m128i bytes) {
    return _mm_avg_epu16(_mm_and_si128(bytes, _mm_set1_epi16(0x00FF)), _mm_srli_epi16(bytes, 8));
}

}  // namespace

void Pack411Row(const uint8_t* luma, const uint8_t* u, const uint8_t* v, int32_t pairs,
                uint8_t* yuy2) {
    int32_t m = 0;
    for (; m + kStep <= pairs; m += kStep) {
        // u0 v0 u1 v1 .. u7 v7, each pair then repeated.
        const __m128i uv = _mm_unpacklo_epi8(LoadHalf(u + m / 2), LoadHalf(v + m / 2));
        const __m128i uv0 = _mm_unpacklo_epi16(uv, uv), uv1 = _mm_unpackhi_epi16(uv, uv);
        const __m128i luma0 = Load(luma + 2 * m), luma1 = Load(luma + 2 * m + 16);
        uint8_t* out = yuy2 + 4 * m;
        Store(out, _mm_unpacklo_epi8(luma0, uv0));
        Store(out + 16, _mm_unpackhi_epi8(luma0, uv0));
        Store(out + 32, _mm_unpacklo_epi8(luma1, uv1));
        Store(out + 48, _mm_unpackhi_epi8(luma1, uv1));
    }
    if (m < pairs) Pack411Row_c(luma + 2 * m, u + m / 2, v + m / 2, pairs - m, yuy2 + 4 * m);
}

// Each step reads the eight chroma samples it then overwrites, and no other.
int32_t Unpack411Row(const uint8_t* yuy2, int32_t pairs, uint8_t* luma, uint8_t* u, uint8_t* v) {
    __m128i unchanged_sums = _mm_setzero_si128();
    int32_t m = 0;
    for (; m + kStep <= pairs; m += kStep) {
        const Samples now = Split(yuy2 + 4 * m);
        const __m128i same = Unchanged(now, {Load(luma + 2 * m), Load(luma + 2 * m + 16),
                                             Widened(u + m / 2), Widened(v + m / 2)});
        unchanged_sums = _mm_add_epi64(unchanged_sums, _mm_sad_epu8(same, _mm_setzero_si128()));
        Store(luma + 2 * m, now.luma0);
        Store(luma + 2 * m + 16, now.luma1);
        const __m128i narrowed = _mm_packus_epi16(PairMeans(now.u), PairMeans(now.v));
        StoreHalf(u + m / 2, narrowed);
        StoreHalf(v + m / 2, _mm_unpackhi_epi64(narrowed, narrowed));
    }
    int32_t changed = m - CountUnchanged(unchanged_sums);
    if (m < pairs)
        changed += Unpack411Row_c(yuy2 + 4 * m, pairs - m, luma + 2 * m, u + m / 2, v + m / 2);
    return changed;
}

}  // namespace convert::sse2
