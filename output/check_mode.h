// How a check-mode frame shows the selection: from kFirstPaintedRow down, U
// and V of every macropixel are kSelectedChroma where it is selected and
// kNeutralChroma elsewhere; luma, and the rows above, keep the source.
#pragma once

#include <cstdint>

namespace kestrova {

inline constexpr uint8_t kNeutralChroma = 128;
inline constexpr uint8_t kSelectedChroma = 160;
inline constexpr int32_t kFirstPaintedRow = 2;

// Whether a painted macropixel (its four bytes Y0 U Y1 V) shows as selected.
inline bool PaintedAsSelected(const uint8_t* macropixel) {
    return macropixel[1] == kSelectedChroma && macropixel[3] == kSelectedChroma;
}

}  // namespace kestrova
