// UYVY rows to YUY2 rows and back by swapping the bytes of each pair, and the
// changed count between two YUY2 rows, sixteen macropixels at a time.
#include <arm_neon.h>

#include "convert/convert.h"

namespace convert::neon {

namespace {

constexpr int32_t kStep = 16;  // macropixels per step: four vectors

// A macropixel is one 32-bit lane: an equal one is all ones, -1, so
// subtracting the masks counts up. Each lane counts at most pairs / 4.
uint32x4_t CountEqual(uint32x4_t counts, uint8x16_t a, uint8x16_t b) {
    return vsubq_u32(counts, vceqq_u32(vreinterpretq_u32_u8(a), vreinterpretq_u32_u8(b)));
}

}  // namespace

void SwapRow(const uint8_t* in, int32_t pairs, uint8_t* out) {
    int32_t m = 0;
    for (; m + kStep <= pairs; m += kStep) {
        uint8x16x4_t bytes = vld1q_u8_x4(in + 4 * m);
        for (uint8x16_t& vector : bytes.val)
            vector = vrev16q_u8(vector);
        vst1q_u8_x4(out + 4 * m, bytes);
    }
    if (m < pairs) SwapRow_c(in + 4 * m, pairs - m, out + 4 * m);
}

int32_t UnswapRow(const uint8_t* yuy2, int32_t pairs, uint8_t* uyvy) {
    uint32x4_t unchanged = vdupq_n_u32(0);
    int32_t m = 0;
    for (; m + kStep <= pairs; m += kStep) {
        const uint8x16x4_t in = vld1q_u8_x4(yuy2 + 4 * m);
        const uint8x16x4_t was = vld1q_u8_x4(uyvy + 4 * m);
        uint8x16x4_t now;
        for (int i = 0; i < 4; ++i) {
            now.val[i] = vrev16q_u8(in.val[i]);
            unchanged = CountEqual(unchanged, now.val[i], was.val[i]);
        }
        vst1q_u8_x4(uyvy + 4 * m, now);
    }
    int32_t changed = m - int32_t(vaddvq_u32(unchanged));
    if (m < pairs) changed += UnswapRow_c(yuy2 + 4 * m, pairs - m, uyvy + 4 * m);
    return changed;
}

int32_t CountChangedRow(const uint8_t* before, const uint8_t* after, int32_t pairs) {
    uint32x4_t unchanged = vdupq_n_u32(0);
    int32_t m = 0;
    for (; m + kStep <= pairs; m += kStep) {
        const uint8x16x4_t a = vld1q_u8_x4(before + 4 * m);
        const uint8x16x4_t b = vld1q_u8_x4(after + 4 * m);
        for (int i = 0; i < 4; ++i)
            unchanged = CountEqual(unchanged, a.val[i], b.val[i]);
    }
    int32_t changed = m - int32_t(vaddvq_u32(unchanged));
    if (m < pairs) changed += CountChangedRow_c(before + 4 * m, after + 4 * m, pairs - m);
    return changed;
}

}  // namespace convert::neon
