// Repair: selected macropixels become the vertical 1-2-1 blend of the source.
#include "output/mark_scan.h"
#include "plugin/kestrova_core.h"
#include "plugin/lanes.h"

namespace kestrova {

// Rows 0 and height - 1 lack a neighbour and are never changed. Only the
// source is read, so stacked selected macropixels blend from unchanged rows.
void KestrovaCore::BlendMarked(const uint8_t* source, ptrdiff_t source_stride, uint8_t* dest,
                               ptrdiff_t dest_stride) const {
    for (int32_t y = 1; y <= height - 2; ++y) {
        const uint8_t* middle = source + y * source_stride;
        const uint8_t* above = middle - source_stride;
        const uint8_t* below = middle + source_stride;
        uint8_t* out = dest + y * dest_stride;
        ForEachRepairMark(
            mark_map.get() + size_t(y) * size_t(mask_pitch), mask_pitch, [&](int32_t m) {
                const int32_t at = 4 * m;
                // At most 1020 per lane; the shift floors.
                const Lanes sum = Add(Add(Lanes::Load(above + at), Lanes::Load(below + at)),
                                      ShiftLeft(Lanes::Load(middle + at), 1));
                const Lanes blend = ShiftRight(sum, 2);
                for (int i = 0; i < 4; ++i)
                    out[at + i] = static_cast<uint8_t>(blend.lane[i]);
            });
    }
}

}  // namespace kestrova
