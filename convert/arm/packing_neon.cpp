// Planar rows to YUY2 rows and back, sixteen macropixels (64 YUY2 bytes) at a
// time: the structure loads and stores interleave and split the planes.
#include <arm_neon.h>

#include <type_traits>

#include "convert/arm/yuy2_neon.h"
#include "convert/convert.h"

namespace convert::neon {

namespace {

constexpr int32_t kStep = 16;  // macropixels per vector step

// The vector steps of both unpacks: the chroma is stored when Chroma is
// uint8_t and only compared when it is const uint8_t. Returns the macropixels
// done, a multiple of kStep, and sets *changed to how many of them changed.
template <class Chroma>
int32_t UnpackSteps(const uint8_t* yuy2, int32_t pairs, uint8_t* luma, Chroma* u, Chroma* v,
                    int32_t* changed) {
    uint32x4_t unchanged = vdupq_n_u32(0);
    int32_t m = 0;
    for (; m + kStep <= pairs; m += kStep) {
        const uint8x16x4_t now = vld4q_u8(yuy2 + 4 * m);
        const uint8x16x2_t was = vld2q_u8(luma + 2 * m);
        unchanged = CountMask(
            unchanged, Unchanged(now, was.val[0], vld1q_u8(u + m), was.val[1], vld1q_u8(v + m)));
        vst2q_u8(luma + 2 * m, (uint8x16x2_t{{now.val[0], now.val[2]}}));
        if constexpr (!std::is_const_v<Chroma>) {
            vst1q_u8(u + m, now.val[1]);
            vst1q_u8(v + m, now.val[3]);
        }
    }
    *changed = m - Total(unchanged);
    return m;
}

}  // namespace

void PackRow(const uint8_t* luma, const uint8_t* u, const uint8_t* v, int32_t pairs,
             uint8_t* yuy2) {
    int32_t m = 0;
    for (; m + kStep <= pairs; m += kStep) {
        const uint8x16x2_t y = vld2q_u8(luma + 2 * m);
        vst4q_u8(yuy2 + 4 * m,
                 (uint8x16x4_t{{y.val[0], vld1q_u8(u + m), y.val[1], vld1q_u8(v + m)}}));
    }
    if (m < pairs) PackRow_c(luma + 2 * m, u + m, v + m, pairs - m, yuy2 + 4 * m);
}

int32_t UnpackRow(const uint8_t* yuy2, int32_t pairs, uint8_t* luma, uint8_t* u, uint8_t* v) {
    int32_t changed = 0;
    const int32_t m = UnpackSteps(yuy2, pairs, luma, u, v, &changed);
    if (m < pairs) changed += UnpackRow_c(yuy2 + 4 * m, pairs - m, luma + 2 * m, u + m, v + m);
    return changed;
}

int32_t UnpackLumaRow(const uint8_t* yuy2, int32_t pairs, uint8_t* luma, const uint8_t* u,
                      const uint8_t* v) {
    int32_t changed = 0;
    const int32_t m = UnpackSteps(yuy2, pairs, luma, u, v, &changed);
    if (m < pairs) changed += UnpackLumaRow_c(yuy2 + 4 * m, pairs - m, luma + 2 * m, u + m, v + m);
    return changed;
}

}  // namespace convert::neon
