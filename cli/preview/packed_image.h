// A frame as the preview draws it: packed 8-bit YUY2 rows, chroma widened
// to one sample pair per macropixel and deeper samples by their top eight
// bits, as a display shows them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "convert/frames.h"

namespace cli {

struct PackedImage {
    int width = 0;  // pixels, even
    int height = 0;
    std::vector<uint8_t> bytes;  // rows of 2 * width bytes, end to end

    ptrdiff_t pitch() const { return 2 * ptrdiff_t{width}; }
    const uint8_t* row(int y) const { return bytes.data() + y * pitch(); }
};

// The frame of `format` in `planes`, packed for drawing.
PackedImage PackForDisplay(const convert::PlanarFormat& format, const convert::ConstPlanes& planes);

// Check mode's painting of a selection (a byte for each macropixel, width / 2
// a row, 1 where selected) over `image`'s chroma.
void PaintSelection(const std::vector<uint8_t>& selected, PackedImage& image);

}  // namespace cli
