// The comb values of four macropixels from three rows, the lane steps being
// NEON's saturating and wrapping 16-bit instructions themselves, and the
// seed and grow bytes of their scores. Included only by the NEON files.
#pragma once

#include <arm_neon.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kestrova::neon {

// Lane terms of two macropixels (eight lanes Y0 U Y1 V Y0 U Y1 V).
inline int16x8_t LaneTerms(int16x8_t r0, int16x8_t r1, int16x8_t r2) {
    const int16x8_t d = vqsubq_s16(r0, r2);
    const int16x8_t q = vmulq_s16(vshrq_n_s16(d, 1), d);  // wraps, as the product must
    const int16x8_t p = vmulq_s16(vqsubq_s16(r0, r1), vqsubq_s16(r2, r1));
    const int16x8_t v = vqaddq_s16(vshrq_n_s16(q, 2), vshrq_n_s16(q, 5));
    return vqsubq_s16(p, v);
}

inline int16x8_t Widen(uint8x8_t bytes) {
    return vreinterpretq_s16_u16(vmovl_u8(bytes));
}

// f = 6 g(Y0) + 2 g(U) + 2 g(V) of four macropixels of three rows.
inline int32x4_t CombValues(uint8x16_t r0, uint8x16_t r1, uint8x16_t r2) {
    const int16x8_t low =
        LaneTerms(Widen(vget_low_u8(r0)), Widen(vget_low_u8(r1)), Widen(vget_low_u8(r2)));
    const int16x8_t high =
        LaneTerms(Widen(vget_high_u8(r0)), Widen(vget_high_u8(r1)), Widen(vget_high_u8(r2)));
    // Y0 6, U 2, Y1 0, V 2: each macropixel's weighted terms in 32 bits, then
    // summed in pairs twice.
    static constexpr int16_t kWeights[4] = {6, 2, 0, 2};
    const int16x4_t weights = vld1_s16(kWeights);
    const int32x4_t m0 = vmull_s16(vget_low_s16(low), weights);
    const int32x4_t m1 = vmull_s16(vget_high_s16(low), weights);
    const int32x4_t m2 = vmull_s16(vget_low_s16(high), weights);
    const int32x4_t m3 = vmull_s16(vget_high_s16(high), weights);
    return vpaddq_s32(vpaddq_s32(m0, m1), vpaddq_s32(m2, m3));
}

// seeds[0 .. 3] = MARK_SEED (1) where score > pass1_sq, grow[0 .. 3] = 1
// where score > pass2_sq, else 0.
inline void StoreFlags(int32x4_t score, int32x4_t pass1_sq, int32x4_t pass2_sq, uint8_t* seeds,
                       uint8_t* grow) {
    const uint16x8_t masks =
        vcombine_u16(vmovn_u32(vcgtq_s32(score, pass1_sq)), vmovn_u32(vcgtq_s32(score, pass2_sq)));
    const uint8x8_t flags = vand_u8(vmovn_u16(masks), vdup_n_u8(1));
    const uint64_t bytes = vget_lane_u64(vreinterpret_u64_u8(flags), 0);
    std::memcpy(seeds, &bytes, 4);
    std::memcpy(grow, reinterpret_cast<const uint8_t*>(&bytes) + 4, 4);
}

}  // namespace kestrova::neon
