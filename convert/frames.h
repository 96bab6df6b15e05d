// Whole frames to packed YUY2 frames and back, with the changed-macropixel
// count of the way back: planar 4:2:2, 4:2:0 and 4:1:1, NV12, and packed
// UYVY; and the changed count between two YUY2 frames.
#pragma once

#include <cstddef>
#include <cstdint>

#include "convert/chroma_rows.h"
#include "convert/convert.h"

namespace convert {

// The chroma of a frame: its subsampling and, for 4:2:0, how its rows are
// sited. Every front end describes frames with it; where the siting is
// known only frame by frame, 4:2:0 is k420PerField until a frame says.
enum class Chroma {
    k422,          // one chroma row per luma row
    k420PerField,  // 4:2:0, chroma rows per field (interlaced)
    k420PerFrame,  // 4:2:0, chroma rows per frame (progressive)
    k411,          // one chroma row per luma row, one chroma sample per two macropixels
};

// Whether the chroma is 4:2:0, its rows sited either way.
constexpr bool Is420(Chroma chroma) {
    return chroma == Chroma::k420PerField || chroma == Chroma::k420PerFrame;
}
// How 4:2:0 chroma rows are sited; kPerField for the other chroma, which
// ChromaRowFor() never takes.
constexpr ChromaRows RowsOf(Chroma chroma) {
    return chroma == Chroma::k420PerFrame ? ChromaRows::kPerFrame : ChromaRows::kPerField;
}
// 4:2:0 with its rows sited as `rows` says; 4:2:2 and 4:1:1 as they are.
constexpr Chroma Sited(Chroma chroma, ChromaRows rows) {
    if (!Is420(chroma)) return chroma;
    return rows == ChromaRows::kPerFrame ? Chroma::k420PerFrame : Chroma::k420PerField;
}

// The bits of a sample: 8, in a byte, or 9 to 16, in a 16-bit word in the
// machine's byte order (little-endian on every platform built for), the
// value in its low `depth` bits.
inline constexpr int32_t kMinDepth = 8;
inline constexpr int32_t kMaxDepth = 16;

// A planar frame's geometry: `width` (even, >= 0) luma samples per row and
// chroma_width() of each chroma plane, `height` (>= 0) luma rows and
// chroma_height() chroma rows, samples of `depth` bits (kMinDepth ..
// kMaxDepth).
struct PlanarFormat {
    int32_t width = 0;
    int32_t height = 0;
    Chroma chroma = Chroma::k422;
    int32_t depth = 8;

    int32_t pairs() const { return width / 2; }  // macropixels per YUY2 row
    // One sample per macropixel; for 4:1:1 one per two, ceil(width / 4).
    int32_t chroma_width() const { return chroma == Chroma::k411 ? (pairs() + 1) / 2 : pairs(); }
    int32_t chroma_height() const { return Is420(chroma) ? ChromaRowCount(height) : height; }
    // 1 for 8-bit samples, 2 for deeper ones.
    int32_t sample_bytes() const { return depth > 8 ? 2 : 1; }
    // Y, then U, then V, no padding: the layout of a YUV4MPEG2 frame.
    size_t frame_bytes() const {
        return (size_t(width) * size_t(height) +
                2 * size_t(chroma_width()) * size_t(chroma_height())) *
               size_t(sample_bytes());
    }
};

// Whether two chroma are of one subsampling, 4:2:0 sited either way.
constexpr bool SameSubsampling(Chroma a, Chroma b) {
    return Sited(a, ChromaRows::kPerField) == Sited(b, ChromaRows::kPerField);
}
// "4:2:2", "4:2:0" or "4:1:1", as messages name the chroma.
constexpr const char* ChromaName(Chroma chroma) {
    return chroma == Chroma::k422 ? "4:2:2" : chroma == Chroma::k411 ? "4:1:1" : "4:2:0";
}

// The chroma row that feeds luma row `y` (0 .. format.height - 1): row `y`
// of 4:2:2 and 4:1:1, ChromaRowFor()'s of 4:2:0.
int32_t ChromaRowOf(const PlanarFormat& format, int32_t y);

// Whether two formats are of one frame geometry and depth, with 4:2:0
// chroma rows sited either way: what a planar filter sized for one can take.
bool SameShape(const PlanarFormat& a, const PlanarFormat& b);

// Where a frame's planes are. Rows of a plane are its stride apart, in
// bytes; U and V share one stride. Strides are at least the rows' bytes, or
// rows overlap. Planes of 16-bit samples start at even addresses and have
// even strides.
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
// bytes apart, from the planes of an 8-bit frame (format.depth 8); reads
// nothing else. 4:2:0 chroma is widened by repeating rows as ChromaRowFor()
// says, 4:1:1 chroma by repeating each sample for two macropixels.
void PackFrame(const ConvertKernels& kernels, const PlanarFormat& format, const ConstPlanes& source,
               uint8_t* yuy2, ptrdiff_t pitch);

// The way back, in place: `planes` hold the frame PackFrame was given, and on
// return the samples of the yuy2 frame (2 * format.width bytes per row, rows
// `pitch` bytes apart). Returns how many macropixels of yuy2 differ in any
// byte from the packed source frame. Widened chroma is narrowed to the
// rounded mean of its copies (NarrowChromaRowFn, Unpack411RowFn), so a
// chroma sample whose copies are all unchanged keeps its value. Every sample
// of `planes` is written, and none depends on what they held: only the count
// does.
int64_t UnpackFrame(const ConvertKernels& kernels, const PlanarFormat& format, const uint8_t* yuy2,
                    ptrdiff_t pitch, const Planes& planes);

// An NV12 frame: the luma plane, and one chroma plane of
// ChromaRowCount(height) rows of 2 * (width / 2) bytes, U and V interleaved
// (U0 V0 U1 V1 ..). Each plane has its own stride.
struct ConstNv12Planes {
    const uint8_t* luma;
    ptrdiff_t luma_stride;
    const uint8_t* uv;
    ptrdiff_t uv_stride;
};
struct Nv12Planes {
    uint8_t* luma;
    ptrdiff_t luma_stride;
    uint8_t* uv;
    ptrdiff_t uv_stride;

    operator ConstNv12Planes() const { return {luma, luma_stride, uv, uv_stride}; }
};

// PackFrame and UnpackFrame for NV12: the same widening, narrowing and count
// as for the planar 4:2:0 frame of the same samples, byte for byte.
// format.chroma says how the chroma rows are sited, k420PerField or
// k420PerFrame; NV12 is always 4:2:0, and any other value is taken as
// k420PerField.
void PackNv12Frame(const ConvertKernels& kernels, const PlanarFormat& format,
                   const ConstNv12Planes& source, uint8_t* yuy2, ptrdiff_t pitch);
int64_t UnpackNv12Frame(const ConvertKernels& kernels, const PlanarFormat& format,
                        const uint8_t* yuy2, ptrdiff_t pitch, const Nv12Planes& planes);

// A UYVY frame of `width` (even, >= 0) luma samples by `height` (>= 0) rows
// is height rows of 2 * width bytes, `stride` bytes apart. PackUyvyFrame
// writes the YUY2 frame's rows (2 * width bytes, `pitch` apart) and nothing
// between them; UnpackUyvyFrame swaps the YUY2 frame back over the UYVY one
// in place and returns how many macropixels differ in any byte from what
// `uyvy` held.
void PackUyvyFrame(const ConvertKernels& kernels, int32_t width, int32_t height,
                   const uint8_t* uyvy, ptrdiff_t stride, uint8_t* yuy2, ptrdiff_t pitch);
int64_t UnpackUyvyFrame(const ConvertKernels& kernels, int32_t width, int32_t height,
                        const uint8_t* yuy2, ptrdiff_t pitch, uint8_t* uyvy, ptrdiff_t stride);

// How many macropixels of two YUY2 frames of `width` by `height` differ in
// any byte: the count for a route that hands the filter YUY2 as it came.
int64_t CountChangedFrame(const ConvertKernels& kernels, int32_t width, int32_t height,
                          const uint8_t* before, ptrdiff_t before_pitch, const uint8_t* after,
                          ptrdiff_t after_pitch);

}  // namespace convert
