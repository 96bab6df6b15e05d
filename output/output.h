// What goes into the returned frame: the source, with every macropixel that
// the mark map selects replaced by the vertical 1-2-1 blend of the source
// rows, or, in check mode, with the selection painted into the chroma.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cpu/cpu.h"
#include "markmap/marks.h"

namespace kestrova {

// One row of the repaired frame. `source` is the row's source macropixels
// (count of them, 4 * count bytes); the rows above and below it lie `stride`
// bytes before and after. Each macropixel m goes to dest unchanged unless
// marks[m] has MARK_REPAIR: then each of its four bytes becomes
// (above + 2 * at + below) >> 2, the floor of the weighted mean. Exactly
// 4 * count bytes of dest are written; dest overlaps no source row.
using BlendRowFn = void(const uint8_t* source, ptrdiff_t stride, const uint8_t* marks,
                        int32_t count, uint8_t* dest);

// One row of the check-mode frame: Y0 and Y1 of each macropixel m are copied
// from source; U and V become kSelectedChroma (output/check_mode.h) where
// marks[m] has MARK_REPAIR, else kNeutralChroma. Exactly 4 * count bytes of
// dest are written.
using PaintRowFn = void(const uint8_t* source, const uint8_t* marks, int32_t count, uint8_t* dest);

struct OutputKernels {
    BlendRowFn* blend_row;
    PaintRowFn* paint_row;
};

// The fastest kernels up to `level` that this CPU runs.
OutputKernels OutputKernelsFor(CpuLevel level);

// Whole frames of marks.height rows of row_bytes bytes (at least
// 4 * marks.count), each frame at its own stride; dest and source do not
// overlap. Every image byte of dest is written: rows 0 and height - 1
// (blend) or the rows above kFirstPaintedRow (paint), and the half
// macropixel at the end of a row of odd width, are copies of the source.
// Only MARK_REPAIR of the marks is read.
void BlendMarked(const OutputKernels& kernels, const MarkRows& marks, int32_t row_bytes,
                 const uint8_t* source, ptrdiff_t source_stride, uint8_t* dest,
                 ptrdiff_t dest_stride);
void PaintMarks(const OutputKernels& kernels, const MarkRows& marks, int32_t row_bytes,
                const uint8_t* source, ptrdiff_t source_stride, uint8_t* dest,
                ptrdiff_t dest_stride);

// The plain references, and the variants they are checked against.
BlendRowFn BlendRow_c;
PaintRowFn PaintRow_c;
namespace sse2 {
BlendRowFn BlendRow;
}  // namespace sse2
namespace avx2 {
BlendRowFn BlendRow;
PaintRowFn PaintRow;
}  // namespace avx2
namespace neon {
BlendRowFn BlendRow;
PaintRowFn PaintRow;
}  // namespace neon

}  // namespace kestrova
