// Sixteen macropixels (64 YUY2 bytes) compared with the samples they were
// unpacked from, and the count of those unchanged: the parts the NEON
// unpacks share. Included only by the NEON files.
#pragma once

#include <arm_neon.h>

#include <cstdint>

namespace convert::neon {

// All ones in byte m where the four bytes of macropixel m, split into
// planes by vld4q_u8, equal the samples they were made from.
inline uint8x16_t Unchanged(uint8x16x4_t now, uint8x16_t y0, uint8x16_t u, uint8x16_t y1,
                            uint8x16_t v) {
    return vandq_u8(vandq_u8(vceqq_u8(now.val[0], y0), vceqq_u8(now.val[1], u)),
                    vandq_u8(vceqq_u8(now.val[2], y1), vceqq_u8(now.val[3], v)));
}

// Adds the count of all-ones bytes of `mask` to four 32-bit lanes, which a
// row of any length cannot overflow.
inline uint32x4_t CountMask(uint32x4_t counts, uint8x16_t mask) {
    return vpadalq_u16(counts, vpaddlq_u8(vshrq_n_u8(mask, 7)));
}

inline int32_t Total(uint32x4_t counts) {
    return int32_t(vaddvq_u32(counts));
}

}  // namespace convert::neon
