// NV12 rows, whose chroma is U and V interleaved, to YUY2 rows and back,
// sixteen macropixels at a time.
#include <arm_neon.h>

#include "convert/arm/yuy2_neon.h"
#include "convert/convert.h"

namespace convert::neon {

namespace {

constexpr int32_t kStep = 16;  // macropixels per vector step

}  // namespace

// The luma and chroma bytes interleaved one by one.
void PackNv12Row(const uint8_t* luma, const uint8_t* uv, int32_t pairs, uint8_t* yuy2) {
    int32_t m = 0;
    for (; m + kStep <= pairs; m += kStep) {
        for (int32_t half = 0; half < 2; ++half) {
            const ptrdiff_t at = 2 * ptrdiff_t{m} + 16 * half;
            vst2q_u8(yuy2 + 2 * at, (uint8x16x2_t{{vld1q_u8(luma + at), vld1q_u8(uv + at)}}));
        }
    }
    if (m < pairs) PackNv12Row_c(luma + 2 * m, uv + 2 * m, pairs - m, yuy2 + 4 * m);
}

int32_t UnpackLumaNv12Row(const uint8_t* yuy2, int32_t pairs, uint8_t* luma, const uint8_t* uv) {
    uint32x4_t unchanged = vdupq_n_u32(0);
    int32_t m = 0;
    for (; m + kStep <= pairs; m += kStep) {
        const uint8x16x4_t now = vld4q_u8(yuy2 + 4 * m);
        const uint8x16x2_t was = vld2q_u8(luma + 2 * m);
        const uint8x16x2_t chroma = vld2q_u8(uv + 2 * m);
        unchanged = CountMask(unchanged,
                              Unchanged(now, was.val[0], chroma.val[0], was.val[1], chroma.val[1]));
        vst2q_u8(luma + 2 * m, (uint8x16x2_t{{now.val[0], now.val[2]}}));
    }
    int32_t changed = m - Total(unchanged);
    if (m < pairs)
        changed += UnpackLumaNv12Row_c(yuy2 + 4 * m, pairs - m, luma + 2 * m, uv + 2 * m);
    return changed;
}

}  // namespace convert::neon
