// From source pixels to the final selection of macropixels to repair.
#include "markmap/markmap.h"

namespace kestrova {

namespace {

void PromoteMarks(uint8_t* marks, int32_t count, uint8_t bit, uint8_t value) {
    for (int32_t x = 0; x < count; ++x)
        if (marks[x] & bit) marks[x] = value;
}

}  // namespace

void MarkMap::Build(const uint8_t* source, ptrdiff_t stride) {
    ComputeScores(source, stride);
    SelectRegions();
}

void MarkMap::SelectRegions() {
    const int32_t mask_pitch = setup_.mask_pitch;
    const int32_t height = setup_.height;

    if (setup_.hysteresis) {
        // Each byte is read when the scan reaches it, so a seed that an earlier
        // growth took in (now 3) starts no growth of its own.
        for (int32_t row = 1; row <= height - 2; ++row) {
            const uint8_t* row_marks = marks(row);
            for (int32_t x = 0; x < mask_pitch; ++x)
                if (row_marks[x] == MARK_SEED) GrowRegion(x, row);
        }
    } else {
        for (int32_t row = 0; row < height; ++row)
            PromoteMarks(marks(row), mask_pitch, MARK_SEED, kRegionValue);
    }

    for (int32_t row = 0; row < height; ++row)
        CloseRowGaps(row);

    if (!setup_.hysteresis && setup_.checkmode) {
        for (int32_t row = 0; row < height; ++row)
            PromoteMarks(marks(row), mask_pitch, MARK_REGION, kRepairValue);
        return;
    }

    // Vertical support: region marks in four consecutive rows of one column,
    // one above the tested row and two below, select the whole region.
    for (int32_t row = 1; row <= height - 3; ++row) {
        const uint8_t* above = marks(row - 1);
        const uint8_t* here = marks(row);
        const uint8_t* below = marks(row + 1);
        const uint8_t* below2 = marks(row + 2);
        for (int32_t x = 0; x < mask_pitch; ++x) {
            if (here[x] & MARK_REPAIR) continue;
            if (above[x] & here[x] & below[x] & below2[x] & MARK_REGION) SpreadRepair(x, row);
        }
    }
}

}  // namespace kestrova
