// Planar output rows, sixteen macropixels a step: the structure loads split
// the luma into each macropixel's first and second sample, so that every
// vector holds one sample of each of its macropixels, and the stores put
// them back. A blend step whose marks select nothing is a plain copy; the
// changed macropixels are summed as they are found. A row's last step overlaps the
// one before it where the row is not a whole number of steps: its stores
// write again what they wrote, as no output overlaps an input, and the
// macropixels already counted are left out of the count. Rows of fewer than
// a step go to the reference.
#include <arm_neon.h>

#include <cstdint>

#include "markmap/marks.h"
#include "output/planar_output.h"

namespace kestrova::neon {

namespace {

constexpr int32_t kStep = 16;  // macropixels per step

// All ones in the last `fresh` (1 .. 16) bytes.
uint8x16_t LastBytes(int32_t fresh) {
    static constexpr uint8_t kRamp[32] = {0,    0,    0,    0,    0,    0,    0,    0,
                                          0,    0,    0,    0,    0,    0,    0,    0,
                                          0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                          0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    return vld1q_u8(kRamp + fresh);
}

// (a + 2b + c) >> 2 == floor((floor((a + c) / 2) + b) / 2); vhadd is the
// floor of the mean.
uint8x16_t Blend(uint8x16_t above, uint8x16_t at, uint8x16_t below) {
    return vhaddq_u8(vhaddq_u8(above, below), at);
}
uint16x8_t Blend(uint16x8_t above, uint16x8_t at, uint16x8_t below) {
    return vhaddq_u16(vhaddq_u16(above, below), at);
}

void CopyStep(const PlanarRow<uint8_t>& at, int32_t m, const PlanarDestRow<uint8_t>& dest) {
    vst1q_u8_x2(dest.luma + 2 * m, vld1q_u8_x2(at.luma + 2 * m));
    vst1q_u8(dest.u + m, vld1q_u8(at.u + m));
    vst1q_u8(dest.v + m, vld1q_u8(at.v + m));
}
void CopyStep(const PlanarRow<uint16_t>& at, int32_t m, const PlanarDestRow<uint16_t>& dest) {
    vst1q_u16_x4(dest.luma + 2 * m, vld1q_u16_x4(at.luma + 2 * m));
    vst1q_u16_x2(dest.u + m, vld1q_u16_x2(at.u + m));
    vst1q_u16_x2(dest.v + m, vld1q_u16_x2(at.v + m));
}

// Macropixels m .. m + 15, those of `selected` blended. Returns all ones in
// byte k where macropixel m + k changed.
[[gnu::always_inline]] inline uint8x16_t BlendStep(const PlanarSourceRows<uint8_t>& rows,
                                                   uint8x16_t selected, int32_t m,
                                                   const PlanarDestRow<uint8_t>& dest) {
    const ptrdiff_t l = 2 * ptrdiff_t{m};
    const uint8x16x2_t above = vld2q_u8(rows.above.luma + l);
    const uint8x16x2_t luma = vld2q_u8(rows.at.luma + l);
    const uint8x16x2_t below = vld2q_u8(rows.below.luma + l);
    const uint8x16_t u = vld1q_u8(rows.at.u + m), v = vld1q_u8(rows.at.v + m);
    const uint8x16_t blend0 = Blend(above.val[0], luma.val[0], below.val[0]);
    const uint8x16_t blend1 = Blend(above.val[1], luma.val[1], below.val[1]);
    const uint8x16_t blend_u = Blend(vld1q_u8(rows.above.u + m), u, vld1q_u8(rows.below.u + m));
    const uint8x16_t blend_v = Blend(vld1q_u8(rows.above.v + m), v, vld1q_u8(rows.below.v + m));
    vst2q_u8(dest.luma + l, (uint8x16x2_t{{vbslq_u8(selected, blend0, luma.val[0]),
                                           vbslq_u8(selected, blend1, luma.val[1])}}));
    vst1q_u8(dest.u + m, vbslq_u8(selected, blend_u, u));
    vst1q_u8(dest.v + m, vbslq_u8(selected, blend_v, v));
    const uint8x16_t same =
        vandq_u8(vandq_u8(vceqq_u8(blend0, luma.val[0]), vceqq_u8(blend1, luma.val[1])),
                 vandq_u8(vceqq_u8(blend_u, u), vceqq_u8(blend_v, v)));
    return vbicq_u8(selected, same);
}

// The same on rows of words, eight macropixels a vector.
[[gnu::always_inline]] inline uint8x16_t BlendStep(const PlanarSourceRows<uint16_t>& rows,
                                                   uint8x16_t selected, int32_t m,
                                                   const PlanarDestRow<uint16_t>& dest) {
    const int8x16_t mask = vreinterpretq_s8_u8(selected);
    const uint16x8_t selected_words[2] = {vreinterpretq_u16_s16(vmovl_s8(vget_low_s8(mask))),
                                          vreinterpretq_u16_s16(vmovl_high_s8(mask))};
    uint8x8_t changed[2];
    for (int half = 0; half < 2; ++half) {
        const int32_t c = m + 8 * half;  // the half's first macropixel
        const ptrdiff_t l = 2 * ptrdiff_t{c};
        const uint16x8_t chosen = selected_words[half];
        const uint16x8x2_t above = vld2q_u16(rows.above.luma + l);
        const uint16x8x2_t luma = vld2q_u16(rows.at.luma + l);
        const uint16x8x2_t below = vld2q_u16(rows.below.luma + l);
        const uint16x8_t u = vld1q_u16(rows.at.u + c), v = vld1q_u16(rows.at.v + c);
        const uint16x8_t blend0 = Blend(above.val[0], luma.val[0], below.val[0]);
        const uint16x8_t blend1 = Blend(above.val[1], luma.val[1], below.val[1]);
        const uint16x8_t blend_u =
            Blend(vld1q_u16(rows.above.u + c), u, vld1q_u16(rows.below.u + c));
        const uint16x8_t blend_v =
            Blend(vld1q_u16(rows.above.v + c), v, vld1q_u16(rows.below.v + c));
        vst2q_u16(dest.luma + l, (uint16x8x2_t{{vbslq_u16(chosen, blend0, luma.val[0]),
                                                vbslq_u16(chosen, blend1, luma.val[1])}}));
        vst1q_u16(dest.u + c, vbslq_u16(chosen, blend_u, u));
        vst1q_u16(dest.v + c, vbslq_u16(chosen, blend_v, v));
        const uint16x8_t same =
            vandq_u16(vandq_u16(vceqq_u16(blend0, luma.val[0]), vceqq_u16(blend1, luma.val[1])),
                      vandq_u16(vceqq_u16(blend_u, u), vceqq_u16(blend_v, v)));
        changed[half] = vmovn_u16(vbicq_u16(chosen, same));
    }
    return vcombine_u8(changed[0], changed[1]);
}

// Check-mode output of macropixels m .. m + 15. Returns all ones in byte k
// where macropixel m + k changed.
[[gnu::always_inline]] inline uint8x16_t PaintStep(const PlanarRow<uint8_t>& at,
                                                   uint8x16_t selected, int32_t m, uint8_t neutral,
                                                   uint8_t painted,
                                                   const PlanarDestRow<uint8_t>& dest) {
    vst1q_u8_x2(dest.luma + 2 * m, vld1q_u8_x2(at.luma + 2 * m));
    const uint8x16_t chroma = vbslq_u8(selected, vdupq_n_u8(painted), vdupq_n_u8(neutral));
    const uint8x16_t same =
        vandq_u8(vceqq_u8(vld1q_u8(at.u + m), chroma), vceqq_u8(vld1q_u8(at.v + m), chroma));
    vst1q_u8(dest.u + m, chroma);
    vst1q_u8(dest.v + m, chroma);
    return vmvnq_u8(same);
}

[[gnu::always_inline]] inline uint8x16_t PaintStep(const PlanarRow<uint16_t>& at,
                                                   uint8x16_t selected, int32_t m, uint16_t neutral,
                                                   uint16_t painted,
                                                   const PlanarDestRow<uint16_t>& dest) {
    vst1q_u16_x4(dest.luma + 2 * m, vld1q_u16_x4(at.luma + 2 * m));
    const int8x16_t mask = vreinterpretq_s8_u8(selected);
    const uint16x8_t chosen[2] = {vreinterpretq_u16_s16(vmovl_s8(vget_low_s8(mask))),
                                  vreinterpretq_u16_s16(vmovl_high_s8(mask))};
    uint8x8_t same[2];
    for (int half = 0; half < 2; ++half) {
        const int32_t c = m + 8 * half;  // the half's first macropixel
        const uint16x8_t chroma =
            vbslq_u16(chosen[half], vdupq_n_u16(painted), vdupq_n_u16(neutral));
        same[half] = vmovn_u16(vandq_u16(vceqq_u16(vld1q_u16(at.u + c), chroma),
                                         vceqq_u16(vld1q_u16(at.v + c), chroma)));
        vst1q_u16(dest.u + c, chroma);
        vst1q_u16(dest.v + c, chroma);
    }
    return vmvnq_u8(vcombine_u8(same[0], same[1]));
}

uint8x16_t SelectedBytes(const uint8_t* marks) {
    return vtstq_u8(vld1q_u8(marks), vdupq_n_u8(MARK_REPAIR));
}

// The sum of step(m) over the steps of a row of at least one step, each
// all ones in the bytes of its changed macropixels.
template <class StepFn>
int32_t SumChanged(int32_t count, StepFn step) {
    // Changed macropixels, two per lane a step: a row has at most
    // kMaxMacropixelsPerRow / kStep steps.
    static_assert(2 * (kMaxMacropixelsPerRow / kStep) <= UINT16_MAX);
    uint16x8_t counts = vdupq_n_u16(0);
    const auto add = [&](uint8x16_t changed) {
        counts = vpadalq_u8(counts, vshrq_n_u8(changed, 7));
    };
    int32_t m = 0;
    for (; m + kStep <= count; m += kStep)
        add(step(m));
    if (m < count) add(vandq_u8(step(count - kStep), LastBytes(count - m)));
    return int32_t(vaddlvq_u16(counts));
}

// The rows are copies, whose addresses nothing stores through, so that the
// stores to the planes (8-bit ones may alias anything) do not make the
// compiler load their pointers again for every vector.
template <class Sample>
int32_t BlendRow(const PlanarSourceRows<Sample> rows, const uint8_t* marks, int32_t count,
                 const PlanarDestRow<Sample> dest) {
    return SumChanged(count, [&](int32_t m) {
        const uint8x16_t selected = SelectedBytes(marks + m);
        if (vmaxvq_u8(selected) != 0) return BlendStep(rows, selected, m, dest);
        CopyStep(rows.at, m, dest);
        return vdupq_n_u8(0);
    });
}

template <class Sample>
int32_t PaintRow(const PlanarRow<Sample> at, const uint8_t* marks, int32_t count, Sample neutral,
                 Sample selected, const PlanarDestRow<Sample> dest) {
    return SumChanged(count, [&](int32_t m) {
        return PaintStep(at, SelectedBytes(marks + m), m, neutral, selected, dest);
    });
}

}  // namespace

int32_t BlendPlanarRow8(const PlanarSourceRows<uint8_t>& rows, const uint8_t* marks, int32_t count,
                        const PlanarDestRow<uint8_t>& dest) {
    if (count < kStep) return BlendPlanarRow8_c(rows, marks, count, dest);
    return BlendRow(rows, marks, count, dest);
}

int32_t BlendPlanarRow16(const PlanarSourceRows<uint16_t>& rows, const uint8_t* marks,
                         int32_t count, const PlanarDestRow<uint16_t>& dest) {
    if (count < kStep) return BlendPlanarRow16_c(rows, marks, count, dest);
    return BlendRow(rows, marks, count, dest);
}

int32_t PaintPlanarRow8(const PlanarRow<uint8_t>& at, const uint8_t* marks, int32_t count,
                        uint8_t neutral, uint8_t selected, const PlanarDestRow<uint8_t>& dest) {
    if (count < kStep) return PaintPlanarRow8_c(at, marks, count, neutral, selected, dest);
    return PaintRow(at, marks, count, neutral, selected, dest);
}

int32_t PaintPlanarRow16(const PlanarRow<uint16_t>& at, const uint8_t* marks, int32_t count,
                         uint16_t neutral, uint16_t selected, const PlanarDestRow<uint16_t>& dest) {
    if (count < kStep) return PaintPlanarRow16_c(at, marks, count, neutral, selected, dest);
    return PaintRow(at, marks, count, neutral, selected, dest);
}

}  // namespace kestrova::neon
