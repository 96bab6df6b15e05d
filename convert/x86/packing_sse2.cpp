// Planar rows to YUY2 rows and back, sixteen macropixels (64 YUY2 bytes) at a
// time.
#include <emmintrin.h>

#include <type_traits>

#include "convert/convert.h"
#include "convert/x86/yuy2_sse2.h"

namespace convert::sse2 {

namespace {

constexpr int32_t kStep = 16;  // macropixels per vector step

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
        const __m128i same =
            Unchanged(now, {Load(luma + 2 * m), Load(luma + 2 * m + 16), Load(u + m), Load(v + m)});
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
