// How a check-mode frame shows the selection: the filter paints U and V of
// every macropixel from the third row down, with this value where the
// macropixel is selected.
#pragma once

#include <cstdint>

namespace cli {

inline constexpr uint8_t kSelectedChroma = 160;
inline constexpr int kFirstPaintedRow = 2;

// `macropixel` points at its four bytes, Y0 U Y1 V.
inline bool PaintedAsSelected(const uint8_t* macropixel) {
    return macropixel[1] == kSelectedChroma && macropixel[3] == kSelectedChroma;
}

}  // namespace cli
