// 4:2:0 chroma back from its widened copies, planar or interleaved (NV12), 32
// macropixels at a time.
#include <immintrin.h>

#include "convert/narrow_copies.h"

namespace convert::avx2 {

namespace {

constexpr int32_t kStep = 32;  // macropixels per vector step

__m256i Load(const uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

void Store(uint8_t* p, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

// The rounded mean of the copies' chroma bytes in 32 YUY2 bytes at `at`, in
// the low byte of each 16-bit word (U V U V ..).
template <int kCopies>
__m256i ChromaMean(const uint8_t* const* rows, ptrdiff_t at) {
    if constexpr (kCopies == 1) {
        return _mm256_srli_epi16(Load(rows[0] + at), 8);
    } else if constexpr (kCopies == 2) {
        // pavgb is (a + b + 1) >> 1.
        return _mm256_srli_epi16(_mm256_avg_epu8(Load(rows[0] + at), Load(rows[1] + at)), 8);
    } else {
        static_assert(kCopies == 3);
        const __m256i sum =
            _mm256_add_epi16(_mm256_add_epi16(_mm256_srli_epi16(Load(rows[0] + at), 8),
                                              _mm256_srli_epi16(Load(rows[1] + at), 8)),
                             _mm256_srli_epi16(Load(rows[2] + at), 8));
        // (s + 1) / 3 as ((s + 1) * 43691) >> 17, exact for s + 1 < 2^17; here s <= 765.
        return _mm256_srli_epi16(_mm256_mulhi_epu16(_mm256_add_epi16(sum, _mm256_set1_epi16(1)),
                                                    _mm256_set1_epi16(int16_t(43691))),
                                 1);
    }
}

// Returns the macropixels done, a multiple of kStep. The packs work within
// 128-bit lanes and leave the groups of four macropixels in the order
// 0 2 4 6 1 3 5 7, which one permute puts right.
template <int kCopies>
int32_t NarrowSteps(const uint8_t* const* rows, int32_t pairs, uint8_t* u, uint8_t* v) {
    const __m256i low_bytes = _mm256_set1_epi16(0x00FF);
    const __m256i groups_in_order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    int32_t m = 0;
    for (; m + kStep <= pairs; m += kStep) {
        const ptrdiff_t at = 4 * ptrdiff_t{m};
        const __m256i uv0 =
            _mm256_packus_epi16(ChromaMean<kCopies>(rows, at), ChromaMean<kCopies>(rows, at + 32));
        const __m256i uv1 = _mm256_packus_epi16(ChromaMean<kCopies>(rows, at + 64),
                                                ChromaMean<kCopies>(rows, at + 96));
        const __m256i cu =
            _mm256_packus_epi16(_mm256_and_si256(uv0, low_bytes), _mm256_and_si256(uv1, low_bytes));
        const __m256i cv =
            _mm256_packus_epi16(_mm256_srli_epi16(uv0, 8), _mm256_srli_epi16(uv1, 8));
        Store(u + m, _mm256_permutevar8x32_epi32(cu, groups_in_order));
        Store(v + m, _mm256_permutevar8x32_epi32(cv, groups_in_order));
    }
    return m;
}

// As NarrowSteps, the means left interleaved. A pack leaves the groups of
// four macropixels in the order 0 2 1 3, which a permute of quarters puts
// right.
template <int kCopies>
int32_t NarrowNv12Steps(const uint8_t* const* rows, int32_t pairs, uint8_t* uv) {
    int32_t m = 0;
    for (; m + kStep <= pairs; m += kStep) {
        const ptrdiff_t at = 4 * ptrdiff_t{m};
        for (int half = 0; half < 2; ++half) {
            const ptrdiff_t from = at + 64 * half;
            const __m256i packed = _mm256_packus_epi16(ChromaMean<kCopies>(rows, from),
                                                       ChromaMean<kCopies>(rows, from + 32));
            Store(uv + 2 * m + 32 * half,
                  _mm256_permute4x64_epi64(packed, _MM_SHUFFLE(3, 1, 2, 0)));
        }
    }
    return m;
}

}  // namespace

void NarrowChromaRow(const uint8_t* const* yuy2_rows, int32_t copies, int32_t pairs, uint8_t* u,
                     uint8_t* v) {
    NarrowRowInSteps<NarrowChromaRow_c, NarrowSteps<1>, NarrowSteps<2>, NarrowSteps<3>>(
        yuy2_rows, copies, pairs, u, v);
}

void NarrowNv12Row(const uint8_t* const* yuy2_rows, int32_t copies, int32_t pairs, uint8_t* uv) {
    NarrowRowInSteps<NarrowNv12Row_c, NarrowNv12Steps<1>, NarrowNv12Steps<2>, NarrowNv12Steps<3>>(
        yuy2_rows, copies, pairs, uv);
}

}  // namespace convert::avx2
