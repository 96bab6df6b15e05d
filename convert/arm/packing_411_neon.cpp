// 4:1:1 rows to YUY2 rows and back, sixteen macropixels (eight chroma samples
// of each plane) at a time.
#include <arm_neon.h>

#include "convert/arm/yuy2_neon.h"
#include "convert/convert.h"

namespace convert::neon {

namespace {

constexpr int32_t kStep = 16;  // macropixels per vector step, an even count

// Each of eight samples twice: the chroma of sixteen macropixels.
uint8x16_t Widened(const uint8_t* samples) {
    const uint8x8_t s = vld1_u8(samples);
    return vcombine_u8(vzip1_u8(s, s), vzip2_u8(s, s));
}

// (a + b + 1) / 2 of the chroma of macropixels 2k and 2k + 1, k < 8.
uint8x8_t Narrowed(uint8x16_t chroma) {
    return vrhadd_u8(vget_low_u8(vuzp1q_u8(chroma, chroma)),
                     vget_low_u8(vuzp2q_u8(chroma, chroma)));
}

}  // namespace

void Pack411Row(const uint8_t* luma, const uint8_t* u, const uint8_t* v, int32_t pairs,
                uint8_t* yuy2) {
    int32_t m = 0;
    for (; m + kStep <= pairs; m += kStep) {
        const uint8x16x2_t y = vld2q_u8(luma + 2 * m);
        vst4q_u8(yuy2 + 4 * m,
                 (uint8x16x4_t{{y.val[0], Widened(u + m / 2), y.val[1], Widened(v + m / 2)}}));
    }
    if (m < pairs) Pack411Row_c(luma + 2 * m, u + m / 2, v + m / 2, pairs - m, yuy2 + 4 * m);
}

// A step's chroma samples feed only its own macropixels, so each step
// compares them before it narrows them over themselves.
int32_t Unpack411Row(const uint8_t* yuy2, int32_t pairs, uint8_t* luma, uint8_t* u, uint8_t* v) {
    uint32x4_t unchanged = vdupq_n_u32(0);
    int32_t m = 0;
    for (; m + kStep <= pairs; m += kStep) {
        const uint8x16x4_t now = vld4q_u8(yuy2 + 4 * m);
        const uint8x16x2_t was = vld2q_u8(luma + 2 * m);
        unchanged = CountMask(unchanged, Unchanged(now, was.val[0], Widened(u + m / 2), was.val[1],
                                                   Widened(v + m / 2)));
        vst2q_u8(luma + 2 * m, (uint8x16x2_t{{now.val[0], now.val[2]}}));
        vst1_u8(u + m / 2, Narrowed(now.val[1]));
        vst1_u8(v + m / 2, Narrowed(now.val[3]));
    }
    int32_t changed = m - Total(unchanged);
    if (m < pairs)
        changed += Unpack411Row_c(yuy2 + 4 * m, pairs - m, luma + 2 * m, u + m / 2, v + m / 2);
    return changed;
}

}  // namespace convert::neon
