// 4:2:0 chroma back from its widened copies, sixteen macropixels at a time.
#include <emmintrin.h>

#include "convert/narrow_copies.h"

namespace convert::sse2 {

namespace {

constexpr int32_t kStep = 16;  // macropixels per vector step

__m128i Load(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

void Store(uint8_t* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// The rounded mean of the copies' chroma bytes in 16 YUY2 bytes at `at`, in
// the low byte of each 16-bit word (U V U V ..).
template <int kCopies>
__m128i ChromaMean(const uint8_t* const* rows, ptrdiff_t at) {
    if constexpr (kCopies == 1) {
        return _mm_srli_epi16(Load(rows[0] + at), 8);
    } else if constexpr (kCopies == 2) {
        // pavgb is (a + b + 1) >> 1.
        return _mm_srli_epi16(_mm_avg_epu8(Load(rows[0] + at), Load(rows[1] + at)), 8);
    } else {
        static_assert(kCopies == 3);
        const __m128i sum = _mm_add_epi16(_mm_add_epi16(_mm_srli_epi16(Load(rows[0] + at), 8),
                                                        _mm_srli_epi16(Load(rows[1] + at), 8)),
                                          _mm_srli_epi16(Load(rows[2] + at), 8));
        // (s + 1) / 3 as ((s + 1) * 43691) >> 17, exact for s + 1 < 2^17; here s <= 765.
        return _mm_srli_epi16(
            _mm_mulhi_epu16(_mm_add_epi16(sum, _mm_set1_epi16(1)), _mm_set1_epi16(int16_t(43691))),
            1);
    }
}

// Returns the macropixels done, a multiple of kStep.
template <int kCopies>
int32_t NarrowSteps(const uint8_t* const* rows, int32_t pairs, uint8_t* u, uint8_t* v) {
    const __m128i low_bytes = _mm_set1_epi16(0x00FF);
    int32_t m = 0;
    for (; m + kStep <= pairs; m += kStep) {
        const ptrdiff_t at = 4 * ptrdiff_t{m};
        const __m128i uv0 =
            _mm_packus_epi16(ChromaMean<kCopies>(rows, at), ChromaMean<kCopies>(rows, at + 16));
        const __m128i uv1 = _mm_packus_epi16(ChromaMean<kCopies>(rows, at + 32),
                                             ChromaMean<kCopies>(rows, at + 48));
        Store(u + m,
              _mm_packus_epi16(_mm_and_si128(uv0, low_bytes), _mm_and_si128(uv1, low_bytes)));
        Store(v + m, _mm_packus_epi16(_mm_srli_epi16(uv0, 8), _mm_srli_epi16(uv1, 8)));
    }
    return m;
}

}  // namespace

void NarrowChromaRow(const uint8_t* const* yuy2_rows, int32_t copies, int32_t pairs, uint8_t* u,
                     uint8_t* v) {
    NarrowRowInSteps<NarrowChromaRow_c, NarrowSteps<1>, NarrowSteps<2>, NarrowSteps<3>>(
        yuy2_rows, copies, pairs, u, v);
}

}  // namespace convert::sse2
