// Rows of more than 8 bits to packed YUY2 rows, sixteen macropixels (64 YUY2
// bytes) a step: the structure loads split the luma words into each
// macropixel's first and second, the store interleaves the four planes. A
// row's last step overlaps the one before it where the row is not a whole
// number of steps: its stores write again what they wrote, as no output
// overlaps an input.
#include <arm_neon.h>

#include "convert/convert.h"

namespace convert::neon {

namespace {

constexpr int32_t kStep = 16;  // macropixels per step

// Top() of eight words: the unsigned saturating narrow takes a word above
// 255 after the shift, which only a word above the depth's maximum gives, to
// 255 = Top(maximum).
uint8x8_t Top(uint16x8_t words, int16x8_t shift) {
    return vqmovn_u16(vshlq_u16(words, shift));
}

uint8x16_t TopBytes(const uint16_t* words, int16x8_t shift) {
    return vcombine_u8(Top(vld1q_u16(words), shift), Top(vld1q_u16(words + 8), shift));
}

void PackDeepStep(const uint16_t* luma, const uint16_t* u, const uint16_t* v, int16x8_t shift,
                  uint8_t* yuy2) {
    const uint16x8x2_t first = vld2q_u16(luma);        // macropixels 0 .. 7
    const uint16x8x2_t second = vld2q_u16(luma + 16);  // 8 .. 15
    const uint8x16_t y0 = vcombine_u8(Top(first.val[0], shift), Top(second.val[0], shift));
    const uint8x16_t y1 = vcombine_u8(Top(first.val[1], shift), Top(second.val[1], shift));
    vst4q_u8(yuy2, (uint8x16x4_t{{y0, TopBytes(u, shift), y1, TopBytes(v, shift)}}));
}

}  // namespace

// Depth 9 .. 16, as PackDeepRowFn has it; rows of fewer than kStep
// macropixels go to the reference.
void PackDeepRow(const uint16_t* luma, const uint16_t* u, const uint16_t* v, int32_t pairs,
                 int32_t depth, uint8_t* yuy2) {
    if (pairs < kStep) return PackDeepRow_c(luma, u, v, pairs, depth, yuy2);
    const int16x8_t shift = vdupq_n_s16(int16_t(8 - depth));  // a negative shift is to the right
    int32_t m = 0;
    for (; m + kStep <= pairs; m += kStep)
        PackDeepStep(luma + 2 * m, u + m, v + m, shift, yuy2 + 4 * m);
    if (m < pairs) {
        m = pairs - kStep;
        PackDeepStep(luma + 2 * m, u + m, v + m, shift, yuy2 + 4 * m);
    }
}

}  // namespace convert::neon
