// Check mode: the selection painted into the chroma from row 2 down.
#include "plugin/kestrova_core.h"

namespace kestrova {

namespace {

constexpr uint8_t kNeutralChroma = 128;
constexpr uint8_t kSelectedChroma = 160;

}  // namespace

// Rows 0 and 1 keep the source; luma is never written.
void KestrovaCore::PaintMarks(uint8_t* dest, ptrdiff_t dest_stride) const {
    for (int32_t y = 2; y < height; ++y) {
        const uint8_t* marks = mark_map.get() + size_t(y) * size_t(mask_pitch);
        uint8_t* out = dest + y * dest_stride;
        for (int32_t m = 0; m < mask_pitch; ++m) {
            const uint8_t chroma = (marks[m] & MARK_REPAIR) ? kSelectedChroma : kNeutralChroma;
            out[4 * m + 1] = chroma;
            out[4 * m + 3] = chroma;
        }
    }
}

}  // namespace kestrova
