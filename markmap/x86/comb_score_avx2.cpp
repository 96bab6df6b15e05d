// Comb scores, walking down strips of sixteen macropixels: the lane steps are
// the saturating and wrapping 16-bit instructions themselves, and everything a
// row shares with the rows above it stays in registers, so each source row is
// loaded once per strip and no comb value goes through memory inside a band.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "markmap/comb_score.h"
#include "markmap/marks.h"

namespace kestrova::avx2 {

static_assert(MARK_SEED == 1, "seed and grow bytes are both the low bit of a mask");

namespace {

// The address `offset` bytes past p, formed as an integer: the rows a
// prefetch names may lie past the frame, where no pointer may point, and a
// prefetch does not fault.
const char* PrefetchAddress(const uint8_t* p, ptrdiff_t offset) {
    return reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(p) + uintptr_t(offset));
}

__m256i Load(const uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// The lanes that count, Y0, U and V, of 8 * kGroups macropixels (32 bytes a
// group) as 16-bit lanes, so that no vector carries Y1, which counts for
// nothing. Macropixel j of a group owns lane pair j (32-bit element j) of
// each vector: in vector 0 its Y0, in the even lane for group 0 and in the odd
// one for group 1 (a single group leaves its Y1 there, weighted 0); in vector
// 1 + i, group i's U and V.
template <int kGroups>
struct RowLanes {
    __m256i vector[kGroups + 1];
};

template <int kGroups>
RowLanes<kGroups> SplitLanes(const uint8_t* row) {
    const __m256i low_bytes = _mm256_set1_epi16(0x00FF);
    const __m256i a = Load(row);
    if constexpr (kGroups == 1) {
        return {{_mm256_and_si256(a, low_bytes), _mm256_srli_epi16(a, 8)}};
    } else {
        const __m256i b = Load(row + 32);
        const __m256i luma = _mm256_blend_epi16(a, _mm256_slli_epi32(b, 16), 0xAA);
        return {
            {_mm256_and_si256(luma, low_bytes), _mm256_srli_epi16(a, 8), _mm256_srli_epi16(b, 8)}};
    }
}

// One vector of lanes at the top of the next row triple: its middle row r1,
// and t = r0 - r1 against the row above.
struct Column {
    __m256i r1;
    __m256i t;
};

// The lane terms g of the triple whose bottom row is r2; moves the column one
// row down. Only the last step can reach a lane's limits: a difference of two
// bytes, d = r0 - r2 = t - u, and v <= 9180 all fit, so those steps are
// plain wrapping ones, which cost less than the saturating instructions. t of
// the next triple is r1 - r2.
__m256i StepDown(Column& column, __m256i r2) {
    const __m256i u = _mm256_sub_epi16(r2, column.r1);
    const __m256i d = _mm256_sub_epi16(column.t, u);
    const __m256i q = _mm256_mullo_epi16(_mm256_srai_epi16(d, 1), d);  // 0 .. 32640
    const __m256i p = _mm256_mullo_epi16(column.t, u);
    const __m256i v = _mm256_add_epi16(_mm256_srai_epi16(q, 2), _mm256_srai_epi16(q, 5));
    column.t = _mm256_sub_epi16(column.r1, r2);
    column.r1 = r2;
    return _mm256_subs_epi16(p, v);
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
    __m256i seed;
    __m256i grow;

    Thresholds(int32_t pass1_sq, int32_t pass2_sq)
        : seed(kNarrow ? _mm256_set1_epi16(int16_t(pass1_sq)) : _mm256_set1_epi32(pass1_sq)),
          grow(kNarrow ? _mm256_set1_epi16(int16_t(pass2_sq)) : _mm256_set1_epi32(pass2_sq)) {}
};

// Seed and grow bytes of 8 * kGroups macropixels from their scores, `high`
// the second eight (ignored for one group).
template <int kGroups, bool kNarrow>
void StoreFlags(__m256i low, __m256i high, const Thresholds<kNarrow>& thresholds, uint8_t* seeds,
                uint8_t* grow) {
    // Bytes, four macropixels a 32-bit element: seeds 0-3 8-11, grow 0-3
    // 8-11 | seeds 4-7 12-15, grow 4-7 12-15.
    __m256i masks;
    if constexpr (kNarrow) {
        const __m256i scores = _mm256_packs_epi32(low, high);
        masks = _mm256_packs_epi16(_mm256_cmpgt_epi16(scores, thresholds.seed),
                                   _mm256_cmpgt_epi16(scores, thresholds.grow));
    } else {
        masks = _mm256_packs_epi16(_mm256_packs_epi32(_mm256_cmpgt_epi32(low, thresholds.seed),
                                                      _mm256_cmpgt_epi32(high, thresholds.seed)),
                                   _mm256_packs_epi32(_mm256_cmpgt_epi32(low, thresholds.grow),
                                                      _mm256_cmpgt_epi32(high, thresholds.grow)));
    }
    const __m256i in_order =
        _mm256_permutevar8x32_epi32(masks, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
    const __m256i flags = _mm256_abs_epi8(in_order);  // -1 or 0 to 1 or 0
    if constexpr (kGroups == 2) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(seeds), _mm256_castsi256_si128(flags));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(grow), _mm256_extracti128_si256(flags, 1));
    } else {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(seeds), _mm256_castsi256_si128(flags));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(grow), _mm256_extracti128_si256(flags, 1));
    }
}

// Scores `rows` rows of a strip of 8 * kGroups macropixels; the arguments are
// those of CombScoreRows, offset to the strip.
template <int kGroups, bool kNarrow>
void ScoreStrip(const uint8_t* source, ptrdiff_t stride, int32_t rows, int32_t* comb_prev1,
                int32_t* comb_prev2, const Thresholds<kNarrow>& thresholds, uint8_t* seeds,
                uint8_t* grow, ptrdiff_t map_stride) {
    // The comb value 6 g(Y0) + 2 g(U) + 2 g(V) of each macropixel, as sums of
    // lane pairs: Y0 is the even lane of a pair for group 0, the odd one for
    // group 1.
    const __m256i luma_weights[2] = {_mm256_set1_epi32(6), _mm256_set1_epi32(6 << 16)};
    const __m256i chroma_weights = _mm256_set1_epi16(2);

    Column columns[kGroups + 1];
    {
        const auto r0 = SplitLanes<kGroups>(source);
        const auto r1 = SplitLanes<kGroups>(source + stride);
        for (int i = 0; i <= kGroups; ++i)
            columns[i] = {r1.vector[i], _mm256_sub_epi16(r0.vector[i], r1.vector[i])};
    }
    // Per group: f of the row above, and f of the two rows above summed, so
    // that a score is the new f plus two running sums.
    __m256i comb_above[kGroups], pair_above[kGroups];
    for (int i = 0; i < kGroups; ++i) {
        const auto load = [i](const int32_t* p) {
            return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 8 * i));
        };
        comb_above[i] = load(comb_prev1);
        pair_above[i] = _mm256_add_epi32(comb_above[i], load(comb_prev2));
    }

    const uint8_t* below = source + 2 * stride;
    for (int32_t k = 0; k < rows; ++k) {
        _mm_prefetch(PrefetchAddress(below, 2 * stride), _MM_HINT_T0);
        _mm_prefetch(PrefetchAddress(below, 2 * stride + 32 * kGroups - 1), _MM_HINT_T0);
        const auto r2 = SplitLanes<kGroups>(below);
        const __m256i luma = StepDown(columns[0], r2.vector[0]);
        __m256i score[kGroups];
        for (int i = 0; i < kGroups; ++i) {
            const __m256i chroma = StepDown(columns[1 + i], r2.vector[1 + i]);
            const __m256i comb = _mm256_add_epi32(_mm256_madd_epi16(luma, luma_weights[i]),
                                                  _mm256_madd_epi16(chroma, chroma_weights));
            const __m256i pair = _mm256_add_epi32(comb, comb_above[i]);
            score[i] = _mm256_add_epi32(pair, pair_above[i]);
            comb_above[i] = comb;
            pair_above[i] = pair;
        }
        StoreFlags<kGroups>(score[0], score[kGroups - 1], thresholds, seeds, grow);
        below += stride;
        seeds += map_stride;
        grow += map_stride;
    }

    for (int i = 0; i < kGroups; ++i) {
        const auto store = [i](int32_t* p, __m256i v) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + 8 * i), v);
        };
        store(comb_prev1, comb_above[i]);
        store(comb_prev2, _mm256_sub_epi32(pair_above[i], comb_above[i]));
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
    for (; m + 16 <= count; m += 16)
        ScoreStrip<2>(source + 4 * ptrdiff_t{m}, stride, rows, comb_prev1 + m, comb_prev2 + m,
                      thresholds, seeds + m, grow + m, map_stride);
    if (m + 8 <= count) {
        ScoreStrip<1>(source + 4 * ptrdiff_t{m}, stride, rows, comb_prev1 + m, comb_prev2 + m,
                      thresholds, seeds + m, grow + m, map_stride);
        m += 8;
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

}  // namespace kestrova::avx2
