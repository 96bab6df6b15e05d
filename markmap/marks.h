// The bits of a mark byte. After the pipeline every byte is 0, 1, 3 or 7.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kestrova {

// The widest frame, in macropixels: a row of mark bytes holds at most this many.
inline constexpr int32_t kMaxMacropixelsPerRow = 32768;

inline constexpr uint8_t MARK_SEED = 1;    // the score is above pass1_sq
inline constexpr uint8_t MARK_REGION = 2;  // part of a comb region
inline constexpr uint8_t MARK_REPAIR = 4;  // selected for repair
inline constexpr uint8_t kRegionValue = MARK_SEED | MARK_REGION;
inline constexpr uint8_t kRepairValue = MARK_SEED | MARK_REGION | MARK_REPAIR;

// How many of `count` marks have MARK_REPAIR: eight at a time, each byte's
// bit moved to the byte's bottom and the bytes summed by one multiply.
inline int32_t CountRepairMarks(const uint8_t* marks, int32_t count) {
    constexpr uint64_t kEachByte = 0x0101010101010101;
    constexpr int kShift = std::countr_zero(MARK_REPAIR);
    int32_t selected = 0;
    int32_t m = 0;
    for (; m + 8 <= count; m += 8) {
        uint64_t word;
        std::memcpy(&word, marks + m, sizeof word);
        selected += int32_t((((word >> kShift) & kEachByte) * kEachByte) >> 56);
    }
    for (; m < count; ++m)
        selected += (marks[m] & MARK_REPAIR) != 0;
    return selected;
}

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
