// Check mode: the selection painted into the chroma from kFirstPaintedRow down.
#include <cstring>

#include "markmap/marks.h"
#include "output/check_mode.h"
#include "output/output.h"

namespace kestrova {

// The AVX2 row passes its last one to seven macropixels here, so both must give the same bytes for
// the same marks.
void PaintRow_c(const uint8_t* source, const uint8_t* marks, int32_t count, uint8_t* dest) {
    for (int32_t m = 0; m < count; ++m) {
        const ptrdiff_t at = 4 * ptrdiff_t{m};
        // One value serves both U and V, as PaintedAsSelected needs both to match. Other mark bits
        // do not count: a mark of 3 paints neutral, 7 selected.
        const uint8_t chroma = (marks[m] & MARK_REPAIR) ? kSelectedChroma : kNeutralChroma;
        dest[at] = source[at];
        dest[at + 1] = chroma;
        dest[at + 2] = source[at + 2];
        dest[at + 3] = chroma;
    }
}

// The rows above kFirstPaintedRow keep the source; luma is never changed.
void PaintMarks(const OutputKernels& kernels, const MarkRows& marks, int32_t row_bytes,
                const uint8_t* source, ptrdiff_t source_stride, uint8_t* dest,
                ptrdiff_t dest_stride) {
    const int32_t count = marks.count;
    // Bytes past the last whole macropixel: a row of 5 pixels has 10 bytes and 2 macropixels,
    // which leaves 2.
    const size_t tail = size_t(row_bytes) - 4 * size_t(count);
    for (int32_t y = 0; y < marks.height; ++y) {
        const uint8_t* in = source + y * source_stride;
        uint8_t* out = dest + y * dest_stride;
        if (y < kFirstPaintedRow) {
            std::memcpy(out, in, size_t(row_bytes));
            continue;
        }
        kernels.paint_row(in, marks.row(y), count, out);
        // The kernel stops after 4 * count bytes, so the rest is copied here.
        std::memcpy(out + 4 * count, in + 4 * count, tail);
    }
}

}  // namespace kestrova
