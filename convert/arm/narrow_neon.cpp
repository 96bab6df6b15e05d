// 4:2:0 chroma back from its widened copies, planar or interleaved (NV12),
// sixteen macropixels at a time.
#include <arm_neon.h>

#include "convert/narrow_copies.h"

namespace convert::neon {

namespace {

constexpr int32_t kStep = 16;  // macropixels per vector step

struct ChromaPair {
    uint8x16_t u, v;
};

// x / 3 rounded down as x * 21846 >> 16, exact for x < 32768; here x, a
// sum of three bytes plus one, is at most 766.
uint16x8_t Third(uint16x8_t x) {
    const uint16x8_t k = vdupq_n_u16(21846);
    return vcombine_u16(vshrn_n_u32(vmull_u16(vget_low_u16(x), vget_low_u16(k)), 16),
                        vshrn_n_u32(vmull_high_u16(x, k), 16));
}

// (a + b + c + 1) / 3 per byte.
uint8x16_t MeanOfThree(uint8x16_t a, uint8x16_t b, uint8x16_t c) {
    const uint16x8_t one = vdupq_n_u16(1);
    const uint16x8_t low =
        vaddq_u16(vaddw_u8(vaddl_u8(vget_low_u8(a), vget_low_u8(b)), vget_low_u8(c)), one);
    const uint16x8_t high = vaddq_u16(vaddw_high_u8(vaddl_high_u8(a, b), c), one);
    return vcombine_u8(vmovn_u16(Third(low)), vmovn_u16(Third(high)));
}

// The means of macropixels at .. at + 15 of `kCopies` rows, the rounding
// (s + copies / 2) / copies.
template <int kCopies>
ChromaPair ChromaMean(const uint8_t* const* rows, ptrdiff_t at) {
    const uint8x16x4_t a = vld4q_u8(rows[0] + at);
    if constexpr (kCopies == 1) {
        return {a.val[1], a.val[3]};
    } else if constexpr (kCopies == 2) {
        // vrhadd is (a + b + 1) >> 1.
        const uint8x16x4_t b = vld4q_u8(rows[1] + at);
        return {vrhaddq_u8(a.val[1], b.val[1]), vrhaddq_u8(a.val[3], b.val[3])};
    } else {
        static_assert(kCopies == 3);
        const uint8x16x4_t b = vld4q_u8(rows[1] + at);
        const uint8x16x4_t c = vld4q_u8(rows[2] + at);
        return {MeanOfThree(a.val[1], b.val[1], c.val[1]),
                MeanOfThree(a.val[3], b.val[3], c.val[3])};
    }
}

// Each returns the macropixels done, a multiple of kStep.

template <int kCopies>
int32_t NarrowSteps(const uint8_t* const* rows, int32_t pairs, uint8_t* u, uint8_t* v) {
    int32_t m = 0;
    for (; m + kStep <= pairs; m += kStep) {
        const ChromaPair mean = ChromaMean<kCopies>(rows, 4 * ptrdiff_t{m});
        vst1q_u8(u + m, mean.u);
        vst1q_u8(v + m, mean.v);
    }
    return m;
}

template <int kCopies>
int32_t NarrowNv12Steps(const uint8_t* const* rows, int32_t pairs, uint8_t* uv) {
    int32_t m = 0;
    for (; m + kStep <= pairs; m += kStep) {
        const ChromaPair mean = ChromaMean<kCopies>(rows, 4 * ptrdiff_t{m});
        vst2q_u8(uv + 2 * m, (uint8x16x2_t{{mean.u, mean.v}}));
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

}  // namespace convert::neon
