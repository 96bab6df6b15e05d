// The packed YUY2 layout the filter works on: two bytes a pixel, and a
// macropixel (Y0 U Y1 V) of four bytes for each two pixels of a row.
#pragma once

#include <cstdint>

namespace kestrova {

inline constexpr int32_t kYuy2BytesPerPixel = 2;
inline constexpr int32_t kMacropixelBytes = 4;

// The bytes of a row of `width` pixels.
constexpr int64_t Yuy2RowBytes(int64_t width) {
    return width * kYuy2BytesPerPixel;
}

// `bytes` rounded up to a multiple of `multiple` (positive): the smallest
// pitch of that alignment for rows of `bytes`.
constexpr int64_t RoundUpPitch(int64_t bytes, int64_t multiple) {
    return (bytes + multiple - 1) / multiple * multiple;
}

}  // namespace kestrova
