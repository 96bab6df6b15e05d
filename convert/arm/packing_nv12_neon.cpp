// NV12 rows, whose chroma is U and V interleaved, to YUY2 rows and back,
// sixteen macropixels at a time.
#include <arm_neon.h>

#include "convert/arm/chroma_mean_neon.h"
#include "convert/arm/yuy2_neon.h"
#include "convert/convert.h"

namespace convert::neon {

namespace {

constexpr int32_t kStep = 16;  // macropixels per vector step

template <int kCopies>
int32_t NarrowSteps(const uint8_t* const* rows, int32_t pairs, uint8_t* uv) {
    int32_t m = 0;
    for (; m + kStep <= pairs; m += kStep) {
        const ChromaPair mean = ChromaMean<kCopies>(rows, 4 * ptrdiff_t{m});
        vst2q_u8(uv + 2 * m, (uint8x16x2_t{{mean.u, mean.v}}));
    }
    return m;
}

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

void NarrowNv12Row(const uint8_t* const* yuy2_rows, int32_t copies, int32_t pairs, uint8_t* uv) {
    int32_t m = 0;
    if (copies == 1) m = NarrowSteps<1>(yuy2_rows, pairs, uv);
    if (copies == 2) m = NarrowSteps<2>(yuy2_rows, pairs, uv);
    if (copies == 3) m = NarrowSteps<3>(yuy2_rows, pairs, uv);
    if (m == pairs || copies < 1 || copies > 3) return;
    const uint8_t* rest[3];
    for (int32_t k = 0; k < copies; ++k)
        rest[k] = yuy2_rows[k] + 4 * ptrdiff_t{m};
    NarrowNv12Row_c(rest, copies, pairs - m, uv + 2 * m);
}

}  // namespace convert::neon
