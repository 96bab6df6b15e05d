// The output rows of planar frames: the repair and the check-mode painting
// of output.h, on a luma row and its two chroma rows instead of one packed
// YUY2 row, with samples of 8 bits (uint8_t) or of 9 to 16 (uint16_t, taken
// whole: a word above its depth's maximum is blended as it is).
//
// Macropixel m of a row is luma samples 2m and 2m + 1 and chroma sample m of
// each of U and V. A row of `count` macropixels is 2 * count luma samples
// and count samples of each chroma row. No alignment is required of any row
// beyond its sample's; no output row overlaps an input row.
#pragma once

#include <cstdint>

#include "cpu/cpu.h"

namespace kestrova {

template <class Sample>
struct PlanarRow {
    const Sample* luma;
    const Sample* u;
    const Sample* v;
};

template <class Sample>
struct PlanarDestRow {
    Sample* luma;
    Sample* u;
    Sample* v;
};

// A row and the source rows above and below it, in each plane. The chroma
// rows are those the luma rows take (for 4:2:0 the widened frame's).
template <class Sample>
struct PlanarSourceRows {
    PlanarRow<Sample> above;
    PlanarRow<Sample> at;
    PlanarRow<Sample> below;
};

// One row of the repaired frame: each sample of macropixel m goes to dest
// as `at` has it unless marks[m] has MARK_REPAIR; then it becomes
// (above + 2 * at + below) >> 2, the floor of the weighted mean. Writes
// every sample of the dest row. Returns how many macropixels have a sample
// that differs from at's, 0 .. count.
template <class Sample>
using BlendPlanarRowFn = int32_t(const PlanarSourceRows<Sample>& rows, const uint8_t* marks,
                                 int32_t count, const PlanarDestRow<Sample>& dest);

// One row of the check-mode frame: luma copied from `at`; U and V become
// `selected` where marks[m] has MARK_REPAIR, else `neutral`. Writes every
// sample of the dest row. Returns how many macropixels have a U or V that
// differs from at's. dest may also be `at` itself, the same three rows, as
// the frame painted in place has it.
template <class Sample>
using PaintPlanarRowFn = int32_t(const PlanarRow<Sample>& at, const uint8_t* marks, int32_t count,
                                 Sample neutral, Sample selected,
                                 const PlanarDestRow<Sample>& dest);

struct PlanarOutputKernels {
    BlendPlanarRowFn<uint8_t>* blend_row8;
    BlendPlanarRowFn<uint16_t>* blend_row16;
    PaintPlanarRowFn<uint8_t>* paint_row8;
    PaintPlanarRowFn<uint16_t>* paint_row16;
};

// The fastest kernels up to `level` that this CPU runs.
PlanarOutputKernels PlanarOutputKernelsFor(CpuLevel level);

// The plain references, and the variants they are checked against.
BlendPlanarRowFn<uint8_t> BlendPlanarRow8_c;
BlendPlanarRowFn<uint16_t> BlendPlanarRow16_c;
PaintPlanarRowFn<uint8_t> PaintPlanarRow8_c;
PaintPlanarRowFn<uint16_t> PaintPlanarRow16_c;
namespace sse2 {
BlendPlanarRowFn<uint8_t> BlendPlanarRow8;
BlendPlanarRowFn<uint16_t> BlendPlanarRow16;
PaintPlanarRowFn<uint8_t> PaintPlanarRow8;
PaintPlanarRowFn<uint16_t> PaintPlanarRow16;
}  // namespace sse2
namespace avx2 {
BlendPlanarRowFn<uint8_t> BlendPlanarRow8;
BlendPlanarRowFn<uint16_t> BlendPlanarRow16;
PaintPlanarRowFn<uint8_t> PaintPlanarRow8;
PaintPlanarRowFn<uint16_t> PaintPlanarRow16;
}  // namespace avx2
namespace neon {
BlendPlanarRowFn<uint8_t> BlendPlanarRow8;
BlendPlanarRowFn<uint16_t> BlendPlanarRow16;
PaintPlanarRowFn<uint8_t> PaintPlanarRow8;
PaintPlanarRowFn<uint16_t> PaintPlanarRow16;
}  // namespace neon

}  // namespace kestrova
