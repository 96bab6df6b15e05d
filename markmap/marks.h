// The bits of a mark byte. After the pipeline every byte is 0, 1, 3 or 7.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kestrova {

// The widest frame, in macropixels: a row of mark bytes holds at most this many.
inline constexpr int32_t kMaxMacropixelsPerRow = 32768;

inline constexpr uint8_t MARK_SEED = 1;    // the score is above pass1_sq
inline constexpr uint8_t MARK_REGION = 2;  // part of a comb region
inline constexpr uint8_t MARK_REPAIR = 4;  // selected for repair
inline constexpr uint8_t kRegionValue = MARK_SEED | MARK_REGION;
inline constexpr uint8_t kRepairValue = MARK_SEED | MARK_REGION | MARK_REPAIR;

// The marks of a frame as the output reads them: `height` rows of `count`
// mark bytes, one for each macropixel, `stride` bytes apart.
struct MarkRows {
    const uint8_t* first;  // row 0
    ptrdiff_t stride;
    int32_t count;
    int32_t height;

    const uint8_t* row(int32_t y) const { return first + y * stride; }
};

}  // namespace kestrova
