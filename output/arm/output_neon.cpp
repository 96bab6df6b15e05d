// Blend and paint rows, sixteen macropixels (64 bytes) at a time.
#include <arm_neon.h>

#include "markmap/marks.h"
#include "output/check_mode.h"
#include "output/output.h"

namespace kestrova::neon {

namespace {

constexpr int32_t kStep = 16;  // macropixels per vector step

// All ones in the four bytes of each of the macropixels 4 * group ..
// 4 * group + 3 whose mark has the repair bit.
uint8x16_t SelectedBytes(uint8x16_t repair, int group) {
    // Each index stands four times, which widens one mark's mask byte to the four bytes of its
    // macropixel. Mark 5, for instance, is in group 1 and fills bytes 4 to 7 of that group's
    // vector.
    static constexpr uint8_t kSpread[4][16] = {
        {0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3},
        {4, 4, 4, 4, 5, 5, 5, 5, 6, 6, 6, 6, 7, 7, 7, 7},
        {8, 8, 8, 8, 9, 9, 9, 9, 10, 10, 10, 10, 11, 11, 11, 11},
        {12, 12, 12, 12, 13, 13, 13, 13, 14, 14, 14, 14, 15, 15, 15, 15},
    };
    return vqtbl1q_u8(repair, vld1q_u8(kSpread[group]));
}

}  // namespace

// Both neighbouring rows must be readable, so the frame's first and last rows cannot be given
// here; BlendMarked copies those itself.
void BlendRow(const uint8_t* source, ptrdiff_t stride, const uint8_t* marks, int32_t count,
              uint8_t* dest) {
    int32_t m = 0;
    for (; m + kStep <= count; m += kStep) {
        const ptrdiff_t at = 4 * ptrdiff_t{m};
        const uint8x16x4_t here = vld1q_u8_x4(source + at);
        // The bit test gives 0xFF for a mark with the repair bit, whatever its other bits, and 0
        // otherwise.
        const uint8x16_t repair = vtstq_u8(vld1q_u8(marks + m), vdupq_n_u8(MARK_REPAIR));
        // With nothing selected in the step, the neighbouring rows need not be loaded at all.
        if (vmaxvq_u8(repair) == 0) {
            vst1q_u8_x4(dest + at, here);
            continue;
        }
        const uint8x16x4_t above = vld1q_u8_x4(source + at - stride);
        const uint8x16x4_t below = vld1q_u8_x4(source + at + stride);
        uint8x16x4_t out;
        // With 10 above, 20 here and 13 below, the inner mean is 11 and the outer 15, the same as
        // 63 >> 2. No step needs more than eight bits a lane.
        for (int i = 0; i < 4; ++i) {
            // (a + 2b + c) >> 2 == floor((floor((a + c) / 2) + b) / 2); vhadd
            // is the floor of the mean.
            const uint8x16_t blend = vhaddq_u8(vhaddq_u8(above.val[i], below.val[i]), here.val[i]);
            out.val[i] = vbslq_u8(SelectedBytes(repair, i), blend, here.val[i]);
        }
        vst1q_u8_x4(dest + at, out);
    }
    // The reference takes the last one to fifteen macropixels, so no load or store passes the
    // row's end: of 37, two steps do 32 and it does 5.
    if (m < count)
        BlendRow_c(source + 4 * ptrdiff_t{m}, stride, marks + m, count - m,
                   dest + 4 * ptrdiff_t{m});
}

void PaintRow(const uint8_t* source, const uint8_t* marks, int32_t count, uint8_t* dest) {
    const uint8x16_t selected = vdupq_n_u8(kSelectedChroma);
    const uint8x16_t neutral = vdupq_n_u8(kNeutralChroma);
    int32_t m = 0;
    for (; m + kStep <= count; m += kStep) {
        const ptrdiff_t at = 4 * ptrdiff_t{m};
        // The load separates the bytes by their place in the macropixel: val[0] and val[2] are Y0
        // and Y1, val[1] and val[3] are U and V. The store interleaves them again.
        const uint8x16x4_t in = vld4q_u8(source + at);
        const uint8x16_t repair = vtstq_u8(vld1q_u8(marks + m), vdupq_n_u8(MARK_REPAIR));
        const uint8x16_t chroma = vbslq_u8(repair, selected, neutral);
        vst4q_u8(dest + at, (uint8x16x4_t{{in.val[0], chroma, in.val[2], chroma}}));
    }
    if (m < count)
        PaintRow_c(source + 4 * ptrdiff_t{m}, marks + m, count - m, dest + 4 * ptrdiff_t{m});
}

}  // namespace kestrova::neon
