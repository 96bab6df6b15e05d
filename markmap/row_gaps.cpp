// Closing short horizontal gaps between region macropixels of one row.
#include <cstring>

#include "markmap/markmap.h"

namespace kestrova {

// Scans from the right and fills a run of 1 .. w non-region macropixels that
// ends at a region macropixel. The row's end counts as a boundary, its start
// does not: a short run at the right end is filled, one at the left never.
void MarkMap::CloseRowGaps(int32_t row) {
    uint8_t* const row_marks = marks(row);
    int32_t count = 0;
    for (int32_t x = setup_.mask_pitch - 1; x >= 0; --x) {
        if (row_marks[x] & MARK_REGION) {
            if (count >= 1 && count <= setup_.w)
                std::memset(row_marks + x + 1, kRegionValue, size_t(count));
            count = 0;
        } else {
            ++count;
        }
    }
}

}  // namespace kestrova
