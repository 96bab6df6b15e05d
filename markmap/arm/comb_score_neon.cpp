// Comb scores, walking down strips of four macropixels (16 bytes) of a band
// of rows: each source row is loaded once per strip, and the last two comb
// values stay in registers.
#include <arm_neon.h>

#include "markmap/arm/comb_value_neon.h"
#include "markmap/comb_score.h"
#include "markmap/marks.h"

namespace kestrova::neon {

static_assert(MARK_SEED == 1, "seed and grow bytes are both the low bit of a mask");

void CombScoreRows(const uint8_t* source, ptrdiff_t stride, int32_t count, int32_t rows,
                   int32_t* comb_prev1, int32_t* comb_prev2, int32_t pass1_sq, int32_t pass2_sq,
                   uint8_t* seeds, uint8_t* grow, ptrdiff_t map_stride) {
    if (rows <= 0) return;  // no source row is promised
    const int32x4_t threshold1 = vdupq_n_s32(pass1_sq);
    const int32x4_t threshold2 = vdupq_n_s32(pass2_sq);
    int32_t m = 0;
    for (; m + 4 <= count; m += 4) {
        const uint8_t* column = source + 4 * ptrdiff_t{m};
        int32x4_t prev1 = vld1q_s32(comb_prev1 + m);
        int32x4_t prev2 = vld1q_s32(comb_prev2 + m);
        uint8x16_t above = vld1q_u8(column);
        uint8x16_t middle = vld1q_u8(column + stride);
        for (int32_t k = 0; k < rows; ++k) {
            const uint8x16_t below = vld1q_u8(column + (k + 2) * stride);
            const int32x4_t comb = CombValues(above, middle, below);
            const int32x4_t score = vaddq_s32(vaddq_s32(comb, prev2), vshlq_n_s32(prev1, 1));
            StoreFlags(score, threshold1, threshold2, seeds + k * map_stride + m,
                       grow + k * map_stride + m);
            prev2 = prev1;
            prev1 = comb;
            above = middle;
            middle = below;
        }
        vst1q_s32(comb_prev1 + m, prev1);
        vst1q_s32(comb_prev2 + m, prev2);
    }
    if (m < count)
        CombScoreRows_c(source + 4 * ptrdiff_t{m}, stride, count - m, rows, comb_prev1 + m,
                        comb_prev2 + m, pass1_sq, pass2_sq, seeds + m, grow + m, map_stride);
}

}  // namespace kestrova::neon
