// Comb scores, eight macropixels at a time: the lane steps are the saturating
// and wrapping 16-bit instructions themselves.
#include <immintrin.h>

#include "markmap/comb_score.h"
#include "markmap/marks.h"

namespace kestrova::avx2 {

static_assert(MARK_SEED == 1, "seed and grow bytes are both the low bit of a mask");

namespace {

// Lane terms of four macropixels (16 bytes of each row), weighted 6, 2, 0, 2
// and summed in pairs: two 32-bit halves of the comb value per macropixel.
__m256i CombHalves(const uint8_t* above, const uint8_t* middle, const uint8_t* below) {
    const auto load = [](const uint8_t* p) {
        return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    };
    const __m256i r0 = load(above), r1 = load(middle), r2 = load(below);
    const __m256i d = _mm256_subs_epi16(r0, r2);
    const __m256i q = _mm256_mullo_epi16(_mm256_srai_epi16(d, 1), d);
    const __m256i p = _mm256_mullo_epi16(_mm256_subs_epi16(r0, r1), _mm256_subs_epi16(r2, r1));
    const __m256i v = _mm256_adds_epi16(_mm256_srai_epi16(q, 2), _mm256_srai_epi16(q, 5));
    const __m256i g = _mm256_subs_epi16(p, v);
    // Y0 6, U 2, Y1 0, V 2.
    return _mm256_madd_epi16(g, _mm256_set1_epi64x(0x0002'0000'0002'0006));
}

}  // namespace

void CombScoreRow(const uint8_t* source, ptrdiff_t stride, int32_t count, const int32_t* comb_prev1,
                  const int32_t* comb_prev2, int32_t* comb_out, int32_t pass1_sq, int32_t pass2_sq,
                  uint8_t* seeds, uint8_t* grow) {
    const uint8_t* middle = source + stride;
    const uint8_t* below = middle + stride;
    const __m256i threshold1 = _mm256_set1_epi32(pass1_sq);
    const __m256i threshold2 = _mm256_set1_epi32(pass2_sq);
    // Seed bytes of eight macropixels, then their grow bytes.
    const __m256i flag_order = _mm256_setr_epi32(0, 4, 1, 5, 0, 4, 1, 5);
    int32_t m = 0;
    for (; m + 8 <= count; m += 8) {
        const ptrdiff_t at = 4 * ptrdiff_t{m};
        const __m256i lo = CombHalves(source + at, middle + at, below + at);
        const __m256i hi = CombHalves(source + at + 16, middle + at + 16, below + at + 16);
        // hadd leaves macropixels 0 1 4 5 | 2 3 6 7.
        const __m256i comb =
            _mm256_permute4x64_epi64(_mm256_hadd_epi32(lo, hi), _MM_SHUFFLE(3, 1, 2, 0));
        const __m256i prev1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(comb_prev1 + m));
        const __m256i prev2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(comb_prev2 + m));
        const __m256i score =
            _mm256_add_epi32(_mm256_add_epi32(comb, prev2), _mm256_slli_epi32(prev1, 1));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(comb_out + m), comb);

        // All-ones masks narrowed to bytes: s0-3 g0-3 s0-3 g0-3 | s4-7 g4-7 ...
        const __m256i words = _mm256_packs_epi32(_mm256_cmpgt_epi32(score, threshold1),
                                                 _mm256_cmpgt_epi32(score, threshold2));
        const __m256i bytes =
            _mm256_permutevar8x32_epi32(_mm256_packs_epi16(words, words), flag_order);
        const __m128i flags = _mm_and_si128(_mm256_castsi256_si128(bytes), _mm_set1_epi8(1));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(seeds + m), flags);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(grow + m), _mm_unpackhi_epi64(flags, flags));
    }
    if (m < count)
        CombScoreRow_c(source + 4 * ptrdiff_t{m}, stride, count - m, comb_prev1 + m, comb_prev2 + m,
                       comb_out + m, pass1_sq, pass2_sq, seeds + m, grow + m);
}

}  // namespace kestrova::avx2
