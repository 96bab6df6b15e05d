// Comb scores, walking down strips of eight macropixels: the lane steps are
// the saturating and wrapping 16-bit instructions themselves, and everything a
// row shares with the rows above it stays in registers, so each source row is
// loaded once per strip and no comb value goes through memory inside a band.
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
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

// The address `offset` bytes past p, formed as an integer: the rows a
// prefetch names may lie past the frame, where no pointer may point, and a
// prefetch does not fault.
const char* PrefetchAddress(const uint8_t* p, ptrdiff_t offset) {
    return reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(p) + uintptr_t(offset));
}

__m128i Load(const void* p) {
    return _mm_loadu_si128(static_cast<const __m128i*>(p));
}

// The lanes that count, Y0, U and V, of 4 * kGroups macropixels (16 bytes a
// group) as 16-bit lanes, so that no vector carries Y1, which counts for
// nothing. Macropixel j of a group owns lane pair j (32-bit element j) of
// each vector: in vector 0 its Y0, in the even lane for group 0 and in the odd
// one for group 1 (a single group leaves its Y1 there, weighted 0); in vector
// 1 + i, group i's U and V.
template <int kGroups>
struct RowLanes {
    __m128i vector[kGroups + 1];
};

template <int kGroups>
RowLanes<kGroups> SplitLanes(const uint8_t* row) {
    const __m128i a = Load(row);
    if constexpr (kGroups == 1) {
        return {{_mm_and_si128(a, _mm_set1_epi16(0x00FF)), _mm_srli_epi16(a, 8)}};
    } else {
        const __m128i b = Load(row + 16);
        const __m128i words =
            _mm_or_si128(_mm_and_si128(a, _mm_set1_epi32(0xFFFF)), _mm_slli_epi32(b, 16));
        return {{_mm_and_si128(words, _mm_set1_epi16(0x00FF)), _mm_srli_epi16(a, 8),
                 _mm_srli_epi16(b, 8)}};
    }
}

// One vector of lanes at the top of the next row triple: its middle row r1,
// and t = r0 - r1 against the row above.
struct Column {
    __m128i r1;
    __m128i t;
};

// The lane terms g of the triple whose bottom row is r2; moves the column one
// row down. Only the last step can reach a lane's limits: a difference of two
// bytes, d = r0 - r2 = t - u, and v <= 9180 all fit, so those steps are
// plain wrapping ones, which cost less than the saturating instructions. t of
// the next triple is r1 - r2.
__m128i StepDown(Column& column, __m128i r2) {
    const __m128i u = _mm_sub_epi16(r2, column.r1);
    const __m128i d = _mm_sub_epi16(column.t, u);
    const __m128i q = _mm_mullo_epi16(_mm_srai_epi16(d, 1), d);  // 0 .. 32640
    const __m128i p = _mm_mullo_epi16(column.t, u);
    const __m128i v = _mm_add_epi16(_mm_srai_epi16(q, 2), _mm_srai_epi16(q, 5));
    column.t = _mm_sub_epi16(column.r1, r2);
    column.r1 = r2;
    return _mm_subs_epi16(p, v);
}

// A threshold that a 16-bit lane holds, -32768 .. 32766: a score clamped to
// 16 bits is above it exactly when the score itself is, so the scores can be
// narrowed before they are compared, with one pack instead of two.
bool FitsLanes(int32_t threshold) {
    return threshold >= INT16_MIN && threshold < INT16_MAX;
}

// The two thresholds in every 32-bit lane, or with kNarrow (both FitsLanes)
// in every 16-bit lane.
template <bool kNarrow>
struct Thresholds {
    __m128i seed;
    __m128i grow;

    Thresholds(int32_t pass1_sq, int32_t pass2_sq)
        : seed(kNarrow ? _mm_set1_epi16(int16_t(pass1_sq)) : _mm_set1_epi32(pass1_sq)),
          grow(kNarrow ? _mm_set1_epi16(int16_t(pass2_sq)) : _mm_set1_epi32(pass2_sq)) {}
};

// Seed and grow bytes of 4 * kGroups macropixels from their scores, `high`
// the second four (ignored for one group).
template <int kGroups, bool kNarrow>
void StoreFlags(__m128i low, __m128i high, const Thresholds<kNarrow>& thresholds, uint8_t* seeds,
                uint8_t* grow) {
    // All-ones masks narrowed to bytes: seeds, then grow bytes.
    __m128i masks;
    if constexpr (kNarrow) {
        const __m128i scores = _mm_packs_epi32(low, high);
        masks = _mm_packs_epi16(_mm_cmpgt_epi16(scores, thresholds.seed),
                                _mm_cmpgt_epi16(scores, thresholds.grow));
    } else {
        masks = _mm_packs_epi16(_mm_packs_epi32(_mm_cmpgt_epi32(low, thresholds.seed),
                                                _mm_cmpgt_epi32(high, thresholds.seed)),
                                _mm_packs_epi32(_mm_cmpgt_epi32(low, thresholds.grow),
                                                _mm_cmpgt_epi32(high, thresholds.grow)));
    }
    const __m128i flags = _mm_and_si128(masks, _mm_set1_epi8(1));
    if constexpr (kGroups == 2) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(seeds), flags);
        _mm_storeh_pi(reinterpret_cast<__m64*>(grow), _mm_castsi128_ps(flags));
    } else {
        const int32_t seed_bytes = _mm_cvtsi128_si32(flags);
        const int32_t grow_bytes = _mm_cvtsi128_si32(_mm_srli_si128(flags, 8));
        std::memcpy(seeds, &seed_bytes, 4);
        std::memcpy(grow, &grow_bytes, 4);
    }
}

// Scores `rows` rows of a strip of 4 * kGroups macropixels; the arguments are
// those of CombScoreRows, offset to the strip.
template <int kGroups, bool kNarrow>
void ScoreStrip(const uint8_t* source, ptrdiff_t stride, int32_t rows, int32_t* comb_prev1,
                int32_t* comb_prev2, const Thresholds<kNarrow>& thresholds, uint8_t* seeds,
                uint8_t* grow, ptrdiff_t map_stride) {
    // The comb value 6 g(Y0) + 2 g(U) + 2 g(V) of each macropixel, as sums of
    // lane pairs: Y0 is the even lane of a pair for group 0, the odd one for
    // group 1.
    const __m128i luma_weights[2] = {_mm_set1_epi32(6), _mm_set1_epi32(6 << 16)};
    const __m128i chroma_weights = _mm_set1_epi16(2);

    Column columns[kGroups + 1];
    {
        const auto r0 = SplitLanes<kGroups>(source);
        const auto r1 = SplitLanes<kGroups>(source + stride);
        for (int i = 0; i <= kGroups; ++i)
            columns[i] = {r1.vector[i], _mm_sub_epi16(r0.vector[i], r1.vector[i])};
    }
    // Per group: f of the row above, and f of the two rows above summed, so
    // that a score is the new f plus two running sums.
    __m128i comb_above[kGroups], pair_above[kGroups];
    for (int i = 0; i < kGroups; ++i) {
        comb_above[i] = Load(comb_prev1 + 4 * i);
        pair_above[i] = _mm_add_epi32(comb_above[i], Load(comb_prev2 + 4 * i));
    }

    const uint8_t* below = source + 2 * stride;
    for (int32_t k = 0; k < rows; ++k) {
        _mm_prefetch(PrefetchAddress(below, 2 * stride), _MM_HINT_T0);
        _mm_prefetch(PrefetchAddress(below, 2 * stride + 16 * kGroups - 1), _MM_HINT_T0);
        const auto r2 = SplitLanes<kGroups>(below);
        const __m128i luma = StepDown(columns[0], r2.vector[0]);
        __m128i score[kGroups];
        for (int i = 0; i < kGroups; ++i) {
            const __m128i chroma = StepDown(columns[1 + i], r2.vector[1 + i]);
            const __m128i comb = _mm_add_epi32(_mm_madd_epi16(luma, luma_weights[i]),
                                               _mm_madd_epi16(chroma, chroma_weights));
            const __m128i pair = _mm_add_epi32(comb, comb_above[i]);
            score[i] = _mm_add_epi32(pair, pair_above[i]);
            comb_above[i] = comb;
            pair_above[i] = pair;
        }
        StoreFlags<kGroups>(score[0], score[kGroups - 1], thresholds, seeds, grow);
        below += stride;
        seeds += map_stride;
        grow += map_stride;
    }

    for (int i = 0; i < kGroups; ++i) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(comb_prev1 + 4 * i), comb_above[i]);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(comb_prev2 + 4 * i),
                         _mm_sub_epi32(pair_above[i], comb_above[i]));
    }
}

// The strips of CombScoreRows, and the plain reference for the last few
// macropixels.
template <bool kNarrow>
void ScoreStrips(const uint8_t* source, ptrdiff_t stride, int32_t count, int32_t rows,
                 int32_t* comb_prev1, int32_t* comb_prev2, int32_t pass1_sq, int32_t pass2_sq,
                 uint8_t* seeds, uint8_t* grow, ptrdiff_t map_stride) {
    const Thresholds<kNarrow> thresholds(pass1_sq, pass2_sq);
    int32_t m = 0;
    for (; m + 8 <= count; m += 8)
        ScoreStrip<2>(source + 4 * ptrdiff_t{m}, stride, rows, comb_prev1 + m, comb_prev2 + m,
                      thresholds, seeds + m, grow + m, map_stride);
    if (m + 4 <= count) {
        ScoreStrip<1>(source + 4 * ptrdiff_t{m}, stride, rows, comb_prev1 + m, comb_prev2 + m,
                      thresholds, seeds + m, grow + m, map_stride);
        m += 4;
    }
    if (m < count)
        CombScoreRows_c(source + 4 * ptrdiff_t{m}, stride, count - m, rows, comb_prev1 + m,
                        comb_prev2 + m, pass1_sq, pass2_sq, seeds + m, grow + m, map_stride);
}

}  // namespace

void CombScoreRows(const uint8_t* source, ptrdiff_t stride, int32_t count, int32_t rows,
                   int32_t* comb_prev1, int32_t* comb_prev2, int32_t pass1_sq, int32_t pass2_sq,
                   uint8_t* seeds, uint8_t* grow, ptrdiff_t map_stride) {
    if (rows <= 0) return;  // the strips read their first two rows before any test
    if (FitsLanes(pass1_sq) && FitsLanes(pass2_sq))
        ScoreStrips<true>(source, stride, count, rows, comb_prev1, comb_prev2, pass1_sq, pass2_sq,
                          seeds, grow, map_stride);
    else
        ScoreStrips<false>(source, stride, count, rows, comb_prev1, comb_prev2, pass1_sq, pass2_sq,
                           seeds, grow, map_stride);
}

}  // namespace kestrova::sse2
