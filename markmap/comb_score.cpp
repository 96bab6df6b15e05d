// Comb scores and seeds of rows 0 .. height - 3.
#include "markmap/comb_score.h"

#include <algorithm>

#include "markmap/lanes.h"
#include "markmap/markmap.h"

namespace kestrova {

namespace {

// The comb value of three rows at one macropixel: per lane, a term that
// rewards a middle row lying on one side of both neighbours and takes away
// about 9/64 of the neighbours' squared difference. Lane terms lie in
// -32768 .. 32767, so the value lies in -327680 .. 327670.
int32_t CombValue(const uint8_t* above, const uint8_t* middle, const uint8_t* below) {
    const Lanes r0 = Lanes::Load(above);
    const Lanes r1 = Lanes::Load(middle);
    const Lanes r2 = Lanes::Load(below);

    const Lanes d = SubSaturate(r0, r2);
    const Lanes q = MulWrap(ShiftRight(d, 1), d);  // 0 .. 32640 for byte inputs
    const Lanes t = SubSaturate(r0, r1);
    const Lanes u = SubSaturate(r2, r1);
    const Lanes p = MulWrap(t, u);  // wraps when t * u exceeds 32767
    const Lanes v = AddSaturate(ShiftRight(q, 2), ShiftRight(q, 5));
    const Lanes g = SubSaturate(p, v);

    // Y1 (lane 2) does not count.
    return 6 * int32_t{g.lane[0]} + 2 * int32_t{g.lane[1]} + 2 * int32_t{g.lane[3]};
}

}  // namespace

void CombScoreRows_c(const uint8_t* source, ptrdiff_t stride, int32_t count, int32_t rows,
                     int32_t* comb_prev1, int32_t* comb_prev2, int32_t pass1_sq, int32_t pass2_sq,
                     uint8_t* seeds, uint8_t* grow, ptrdiff_t map_stride) {
    for (int32_t k = 0; k < rows; ++k) {
        const uint8_t* above = source + k * stride;
        const uint8_t* middle = above + stride;
        const uint8_t* below = middle + stride;
        uint8_t* seed_row = seeds + k * map_stride;
        uint8_t* grow_row = grow + k * map_stride;
        for (int32_t m = 0; m < count; ++m) {
            const ptrdiff_t at = 4 * ptrdiff_t{m};
            const int32_t comb = CombValue(above + at, middle + at, below + at);
            const int32_t score = comb + 2 * comb_prev1[m] + comb_prev2[m];
            comb_prev2[m] = comb_prev1[m];
            comb_prev1[m] = comb;
            seed_row[m] = score > pass1_sq ? MARK_SEED : 0;
            grow_row[m] = score > pass2_sq ? 1 : 0;
        }
    }
}

CombKernels CombKernelsFor(CpuLevel level) {
    level = UsableCpuLevel(level);
    CombKernels kernels{CombScoreRows_c};
#if defined(__x86_64__)
    if (level >= CpuLevel::kSse2) kernels.score_rows = sse2::CombScoreRows;
    if (level >= CpuLevel::kAvx2) kernels.score_rows = avx2::CombScoreRows;
#elif defined(__aarch64__)
    if (level >= CpuLevel::kNeon) kernels.score_rows = neon::CombScoreRows;
#else
    (void)level;
#endif
    return kernels;
}

// The score of row y is f(y) + 2 f(y - 1) + f(y - 2), where f(y) is the comb
// value centred on row y + 1 and f(-1) = f(-2) = 0. The kernel scores a band
// of rows at a time, so that the band's source rows and map rows stay in
// cache while it walks down them; comb_rows_ carries the last two comb rows
// from one band to the next.
void MarkMap::ComputeScores(const uint8_t* source, ptrdiff_t stride) {
    StartScores();
    for (int32_t y = 0; y < scored_rows(); y += kCombBandRows)
        ScoreBand(source + y * stride, stride, y, std::min(kCombBandRows, scored_rows() - y));
}

void MarkMap::StartScores() {
    std::fill(comb_rows_.get(), comb_rows_.get() + 2 * size_t(setup_.mask_pitch), 0);
}

void MarkMap::ScoreBand(const uint8_t* band, ptrdiff_t stride, int32_t first, int32_t rows) {
    int32_t* const prev1 = comb_rows_.get();
    int32_t* const prev2 = prev1 + setup_.mask_pitch;
    kernels_.comb.score_rows(band, stride, setup_.mask_pitch, rows, prev1, prev2, setup_.pass1_sq,
                             setup_.pass2_sq, marks(first), grow(first), map_stride_);
}

}  // namespace kestrova
