// Repair: selected macropixels become the vertical 1-2-1 blend of the source.
#include <cstring>

#include "markmap/marks.h"
#include "output/output.h"

namespace kestrova {

void BlendRow_c(const uint8_t* source, ptrdiff_t stride, const uint8_t* marks, int32_t count,
                uint8_t* dest) {
    const uint8_t* above = source - stride;
    const uint8_t* below = source + stride;
    for (int32_t m = 0; m < count; ++m) {
        const ptrdiff_t at = 4 * ptrdiff_t{m};
        for (ptrdiff_t k = at; k < at + 4; ++k)
            dest[k] = (marks[m] & MARK_REPAIR)
                          ? static_cast<uint8_t>((above[k] + 2 * source[k] + below[k]) >> 2)
                          : source[k];
    }
}

// Rows 0 and height - 1 lack a neighbour and are never changed. Only the
// source is read, so stacked selected macropixels blend from unchanged rows.
void BlendMarked(const OutputKernels& kernels, const MarkRows& marks, int32_t row_bytes,
                 const uint8_t* source, ptrdiff_t source_stride, uint8_t* dest,
                 ptrdiff_t dest_stride) {
    const int32_t height = marks.height;
    const int32_t count = marks.count;
    const size_t tail = size_t(row_bytes) - 4 * size_t(count);
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* in = source + y * source_stride;
        uint8_t* out = dest + y * dest_stride;
        if (y == 0 || y == height - 1) {
            std::memcpy(out, in, size_t(row_bytes));
            continue;
        }
        kernels.blend_row(in, source_stride, marks.row(y), count, out);
        std::memcpy(out + 4 * count, in + 4 * count, tail);
    }
}

}  // namespace kestrova
