// Whole planar frames to packed YUY2 frames and back, 4:2:2 and 4:2:0, with
// the changed-macropixel count of the way back.
#pragma once

#include <cstddef>
#include <cstdint>

#include "convert/chroma_rows.h"
#include "convert/convert.h"

namespace convert {

enum class Chroma {
    k422,          // one chroma row per luma row
    k420PerField,  // 4:2:0, chroma rows per field (interlaced)
    k420PerFrame,  // 4:2:0, chroma rows per frame (progressive)
};

// A planar frame's geometry: `width` (even, >= 0) luma samples per row and
// width / 2 of each chroma plane, `height` (>= 0) luma rows and chroma_height()
// chroma rows.
struct PlanarFormat {
    int32_t width = 0;
    int32_t height = 0;
    Chroma chroma = Chroma::k422;

    int32_t pairs() const { return width / 2; }  // macropixels per YUY2 row
    int32_t chroma_height() const {
        return chroma == Chroma::k422 ? height : ChromaRowCount(height);
    }
    // Y, then U, then V, no padding: the layout of a YUV4MPEG2 frame.
    size_t frame_bytes() const {
        return size_t(width) * size_t(height) + 2 * size_t(pairs()) * size_t(chroma_height());
    }
};

// Where a frame's planes are. Rows of a plane are its stride apart; U and V
// share one stride.
struct ConstPlanes {
    const uint8_t* luma;
    ptrdiff_t luma_stride;
    const uint8_t* u;
    const uint8_t* v;
    ptrdiff_t chroma_stride;
};
struct Planes {
    uint8_t* luma;
    ptrdiff_t luma_stride;
    uint8_t* u;
    uint8_t* v;
    ptrdiff_t chroma_stride;

    operator ConstPlanes() const { return {luma, luma_stride, u, v, chroma_stride}; }
};

// The planes of a frame of format.frame_bytes() bytes at `frame`, laid out as
// a YUV4MPEG2 frame is.
Planes ContiguousPlanes(uint8_t* frame, const PlanarFormat& format);

// Writes format.height rows of 2 * format.width bytes at `yuy2`, `pitch`
// bytes apart, from the planes; reads nothing else. 4:2:0 chroma is widened
// by repeating rows as ChromaRowFor() says.
void PackFrame(const ConvertKernels& kernels, const PlanarFormat& format, const ConstPlanes& source,
               uint8_t* yuy2, ptrdiff_t pitch);

// The way back, in place: `planes` hold the frame PackFrame was given, and on
// return the samples of the yuy2 frame (2 * format.width bytes per row, rows
// `pitch` bytes apart). Returns how many macropixels of yuy2 differ in any
// byte from the packed source frame. 4:2:0 chroma is narrowed as
// NarrowChromaRowFn says, so a chroma sample whose widened copies are all
// unchanged keeps its value. Every sample of `planes` is written, and none
// depends on what they held: only the count does.
int64_t UnpackFrame(const ConvertKernels& kernels, const PlanarFormat& format, const uint8_t* yuy2,
                    ptrdiff_t pitch, const Planes& planes);

}  // namespace convert
