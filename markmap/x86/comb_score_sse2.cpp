// Comb scores, four macropixels at a time: the lane steps are the saturating
// and wrapping 16-bit instructions themselves.
#include <emmintrin.h>

#include <cstring>

#include "markmap/comb_score.h"
#include "markmap/marks.h"

namespace kestrova::sse2 {

// Computes a comb value for every macropixel of a row from three source rows, adds the values of
// two earlier comb rows, and turns the sum into a seed byte and a grow byte. CombScoreRow takes
// four macropixels per step, with CombHalves doing the 16-bit arithmetic, and passes the rest to
// CombScoreRow_c.
static_assert(MARK_SEED == 1, "seed and grow bytes are both the low bit of a mask");

namespace {

// Lane terms of two macropixels, weighted 6, 2, 0, 2 and summed in pairs:
// two 32-bit halves of the comb value per macropixel.
__m128i CombHalves(__m128i r0, __m128i r1, __m128i r2) {
    // The inputs are bytes widened to 16 bits, so d stays within -255 .. 255.
    const __m128i d = _mm_subs_epi16(r0, r2);
    // Halving d first keeps the product in a signed lane: d = -255 gives -128 * -255 = 32640,
    // where the full square, 65025, would not fit.
    const __m128i q = _mm_mullo_epi16(_mm_srai_epi16(d, 1), d);
    // Only the low 16 bits are kept, so 255 * 255 = 65025 becomes -511.
    const __m128i p = _mm_mullo_epi16(_mm_subs_epi16(r0, r1), _mm_subs_epi16(r2, r1));
    // About 9/32 of q: d = 100 gives q = 5000 and v = 1250 + 156 = 1406.
    const __m128i v = _mm_adds_epi16(_mm_srai_epi16(q, 2), _mm_srai_epi16(q, 5));
    const __m128i g = _mm_subs_epi16(p, v);
    // Y0 6, U 2, Y1 0, V 2.
    return _mm_madd_epi16(g, _mm_set1_epi64x(0x0002'0000'0002'0006));
}

__m128i Load(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

}  // namespace

void CombScoreRow(const uint8_t* source, ptrdiff_t stride, int32_t count, const int32_t* comb_prev1,
                  const int32_t* comb_prev2, int32_t* comb_out, int32_t pass1_sq, int32_t pass2_sq,
                  uint8_t* seeds, uint8_t* grow) {
    const uint8_t* middle = source + stride;
    const uint8_t* below = middle + stride;
    const __m128i zero = _mm_setzero_si128();
    const __m128i threshold1 = _mm_set1_epi32(pass1_sq);
    const __m128i threshold2 = _mm_set1_epi32(pass2_sq);
    int32_t m = 0;
    // The bound keeps the 16-byte loads within 4 * count bytes of a row. With count = 10 the loop
    // covers 0 .. 7 and the tail call 8 and 9.
    for (; m + 4 <= count; m += 4) {
        const ptrdiff_t at = 4 * ptrdiff_t{m};
        const __m128i r0 = Load(source + at), r1 = Load(middle + at), r2 = Load(below + at);
        const __m128 lo = _mm_castsi128_ps(CombHalves(
            _mm_unpacklo_epi8(r0, zero), _mm_unpacklo_epi8(r1, zero), _mm_unpacklo_epi8(r2, zero)));
        const __m128 hi = _mm_castsi128_ps(CombHalves(
            _mm_unpackhi_epi8(r0, zero), _mm_unpackhi_epi8(r1, zero), _mm_unpackhi_epi8(r2, zero)));
        // Even lanes hold the first halves and odd lanes the second; adding the two shuffles gives
        // four comb values in macropixel order.
        const __m128i comb =
            _mm_add_epi32(_mm_castps_si128(_mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0))),
                          _mm_castps_si128(_mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1))));
        const __m128i prev1 = Load(reinterpret_cast<const uint8_t*>(comb_prev1 + m));
        const __m128i prev2 = Load(reinterpret_cast<const uint8_t*>(comb_prev2 + m));
        // Weights 1, 2, 1: comb 10, prev1 20 and prev2 5 score 55. The unsummed comb is what gets
        // stored.
        const __m128i score = _mm_add_epi32(_mm_add_epi32(comb, prev2), _mm_slli_epi32(prev1, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(comb_out + m), comb);

        // All-ones masks narrowed to bytes: s0-3 g0-3 s0-3 g0-3.
        const __m128i words =
            _mm_packs_epi32(_mm_cmpgt_epi32(score, threshold1), _mm_cmpgt_epi32(score, threshold2));
        // Leaves exactly 0 or 1, which the selection needs as it compares whole bytes with
        // MARK_SEED and 1.
        const __m128i flags = _mm_and_si128(_mm_packs_epi16(words, words), _mm_set1_epi8(1));
        const uint32_t seed_bytes = uint32_t(_mm_cvtsi128_si32(flags));
        const uint32_t grow_bytes = uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(flags, 4)));
        std::memcpy(seeds + m, &seed_bytes, 4);
        std::memcpy(grow + m, &grow_bytes, 4);
    }
    if (m < count)
        CombScoreRow_c(source + 4 * ptrdiff_t{m}, stride, count - m, comb_prev1 + m, comb_prev2 + m,
                       comb_out + m, pass1_sq, pass2_sq, seeds + m, grow + m);
}

}  // namespace kestrova::sse2
