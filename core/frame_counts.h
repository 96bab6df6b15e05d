// What the filter did to one frame, counted in macropixels: the figures
// every front end reports (the command's statistics, the element's
// messages, the VapourSynth frame properties).
#pragma once

#include <cstdint>

namespace kestrova {

struct FrameCounts {
    // Macropixels the mark map selects for repair (MARK_REPAIR), in any row:
    // the same in check mode, which paints them instead.
    int64_t selected = 0;
    // Macropixels of the result with any sample other than the source's, as
    // the frame's packed 4:2:2 rows hold them (4:2:0 and 4:1:1 chroma
    // widened): repaired ones whose blend differs, or in check mode painted
    // ones whose chroma differs.
    int64_t changed = 0;

    FrameCounts& operator+=(const FrameCounts& other) {
        selected += other.selected;
        changed += other.changed;
        return *this;
    }
    friend bool operator==(const FrameCounts&, const FrameCounts&) = default;
};

}  // namespace kestrova
