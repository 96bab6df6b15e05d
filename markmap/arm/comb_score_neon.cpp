// Comb scores, four macropixels at a time.
#include <arm_neon.h>

#include "markmap/arm/comb_value_neon.h"
#include "markmap/comb_score.h"
#include "markmap/marks.h"

namespace kestrova::neon {

static_assert(MARK_SEED == 1, "seed and grow bytes are both the low bit of a mask");

void CombScoreRow(const uint8_t* source, ptrdiff_t stride, int32_t count, const int32_t* comb_prev1,
                  const int32_t* comb_prev2, int32_t* comb_out, int32_t pass1_sq, int32_t pass2_sq,
                  uint8_t* seeds, uint8_t* grow) {
    const int32x4_t threshold1 = vdupq_n_s32(pass1_sq);
    const int32x4_t threshold2 = vdupq_n_s32(pass2_sq);
    int32_t m = 0;
    for (; m + 4 <= count; m += 4) {
        const int32x4_t comb = CombValues(source + 4 * ptrdiff_t{m}, stride);
        const int32x4_t score = vaddq_s32(vaddq_s32(comb, vld1q_s32(comb_prev2 + m)),
                                          vshlq_n_s32(vld1q_s32(comb_prev1 + m), 1));
        vst1q_s32(comb_out + m, comb);
        StoreFlags(score, threshold1, threshold2, seeds + m, grow + m);
    }
    if (m < count)
        CombScoreRow_c(source + 4 * ptrdiff_t{m}, stride, count - m, comb_prev1 + m, comb_prev2 + m,
                       comb_out + m, pass1_sq, pass2_sq, seeds + m, grow + m);
}

}  // namespace kestrova::neon
