// From source pixels to the final selection of macropixels to repair.
#include "plugin/kestrova_core.h"

namespace kestrova {

namespace {

void PromoteMarks(uint8_t* marks, size_t count, uint8_t bit, uint8_t value) {
    for (size_t i = 0; i < count; ++i)
        if (marks[i] & bit) marks[i] = value;
}

}  // namespace

void KestrovaCore::BuildMarkMap(const uint8_t* source, ptrdiff_t source_stride) {
    ComputeScores(source, source_stride, mark_map.get());
    SelectRegions();
}

void KestrovaCore::SelectRegions() {
    uint8_t* const marks = mark_map.get();
    const size_t entries = size_t(mask_pitch) * size_t(height);
    const auto at = [&](int32_t row) { return marks + size_t(row) * size_t(mask_pitch); };

    if (pass2 != 0) {
        // Each byte is read when the scan reaches it, so a seed that an earlier
        // growth took in (now 3) starts no growth of its own.
        for (int32_t row = 1; row <= height - 2; ++row) {
            const uint8_t* row_marks = at(row);
            for (int32_t x = 0; x < mask_pitch; ++x)
                if (row_marks[x] == MARK_SEED) GrowRegion(x, row);
        }
    } else {
        PromoteMarks(marks, entries, MARK_SEED, kRegionValue);
    }

    for (int32_t row = 0; row < height; ++row)
        CloseRowGaps(row);

    if (pass2 == 0 && checkmode) {
        PromoteMarks(marks, entries, MARK_REGION, kRepairValue);
        return;
    }

    // Vertical support: region marks in four consecutive rows of one column,
    // one above the tested row and two below, select the whole region.
    for (int32_t row = 1; row <= height - 3; ++row) {
        const uint8_t* above = at(row - 1);
        const uint8_t* here = at(row);
        const uint8_t* below = at(row + 1);
        const uint8_t* below2 = at(row + 2);
        for (int32_t x = 0; x < mask_pitch; ++x) {
            if (here[x] & MARK_REPAIR) continue;
            if (above[x] & here[x] & below[x] & below2[x] & MARK_REGION) SpreadRepair(x, row);
        }
    }
}

}  // namespace kestrova
