// Planar rows to YUY2 rows and back, sixteen macropixels (64 YUY2 bytes) at a
// time.
#include <emmintrin.h>

#include <type_traits>

#include "convert/convert.h"

namespace convert::sse2 {

namespace {

constexpr int32_t kStep = 16;  // macropixels per vector step

__m128i Load(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

void Store(uint8_t* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// The samples of sixteen macropixels, each plane in order.
struct Samples {
    __m128i luma0, luma1;  // luma bytes 0 .. 15 and 16 .. 31
    __m128i u, v;
};

Samples Split(const uint8_t* yuy2) {
    const __m128i low_bytes = _mm_set1_epi16(0x00FF);
    const __m128i a0 = Load(yuy2), a1 = Load(yuy2 + 16), a2 = Load(yuy2 + 32), a3 = Load(yuy2 + 48);
    // Luma in the low byte of each 16-bit word, chroma (U V U V ..) in the high.
    const __m128i uv0 = _mm_packus_epi16(_mm_srli_epi16(a0, 8), _mm_srli_epi16(a1, 8));
    const __m128i uv1 = _mm_packus_epi16(_mm_srli_epi16(a2, 8), _mm_srli_epi16(a3, 8));
    return {
        _mm_packus_epi16(_mm_and_si128(a0, low_bytes), _mm_and_si128(a1, low_bytes)),
        _mm_packus_epi16(_mm_and_si128(a2, low_bytes), _mm_and_si128(a3, low_bytes)),
        _mm_packus_epi16(_mm_and_si128(uv0, low_bytes), _mm_and_si128(uv1, low_bytes)),
        _mm_packus_epi16(_mm_srli_epi16(uv0, 8), _mm_srli_epi16(uv1, 8)),
    };
}

// All ones in byte m where all four bytes of macropixel m equal the original.
__m128i Unchanged(const Samples& now, const uint8_t* luma, const uint8_t* u, const uint8_t* v) {
    // A macropixel's two luma bytes are one 16-bit word.
    const __m128i luma_same = _mm_packs_epi16(_mm_cmpeq_epi16(now.luma0, Load(luma)),
                                              _mm_cmpeq_epi16(now.luma1, Load(luma + 16)));
    return _mm_and_si128(
        luma_same, _mm_and_si128(_mm_cmpeq_epi8(now.u, Load(u)), _mm_cmpeq_epi8(now.v, Load(v))));
}

// Sums of 255 per unchanged macropixel in two 64-bit lanes, divided out at
// the end: psadbw adds the bytes of the masks without a popcount instruction.
int32_t CountUnchanged(__m128i sums) {
    const uint64_t total = uint64_t(_mm_cvtsi128_si64(sums)) +
                           uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
    return int32_t(total / 255);
}

// The vector steps of both unpacks: the chroma is stored when Chroma is
// uint8_t and only compared when it is const uint8_t. Returns the macropixels
// done, a multiple of kStep, and sets *changed to how many of them changed.
template <class Chroma>
int32_t UnpackSteps(const uint8_t* yuy2, int32_t pairs, uint8_t* luma, Chroma* u, Chroma* v,
                    int32_t* changed) {
    __m128i unchanged_sums = _mm_setzero_si128();
    int32_t m = 0;
    for (; m + kStep <= pairs; m += kStep) {
        const Samples now = Split(yuy2 + 4 * m);
        const __m128i same = Unchanged(now, luma + 2 * m, u + m, v + m);
        unchanged_sums = _mm_add_epi64(unchanged_sums, _mm_sad_epu8(same, _mm_setzero_si128()));
        Store(luma + 2 * m, now.luma0);
        Store(luma + 2 * m + 16, now.luma1);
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
        const __m128i cu = Load(u + m), cv = Load(v + m);
        const __m128i uv0 = _mm_unpacklo_epi8(cu, cv), uv1 = _mm_unpackhi_epi8(cu, cv);
        const __m128i luma0 = Load(luma + 2 * m), luma1 = Load(luma + 2 * m + 16);
        uint8_t* out = yuy2 + 4 * m;
        Store(out, _mm_unpacklo_epi8(luma0, uv0));
        Store(out + 16, _mm_unpackhi_epi8(luma0, uv0));
        Store(out + 32, _mm_unpacklo_epi8(luma1, uv1));
        Store(out + 48, _mm_unpackhi_epi8(luma1, uv1));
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

}  // namespace convert::sse2
