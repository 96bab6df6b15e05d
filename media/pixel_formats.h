// The decoded formats the filter takes as they are, and how their samples
// map to the planar frames the engine filters.
#pragma once

#include <optional>
#include <string>

#include "convert/frames.h"

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace media {

// How a frame's samples are stored: 8 bits, or for planar 4:2:0 and 4:2:2
// also 9 to 16 bits in little-endian words (DepthOf).
enum class Layout {
    kPlanar420,   // yuv420p, yuvj420p, yuv420p9le .. yuv420p16le
    kPlanar422,   // yuv422p, yuvj422p, yuv422p9le .. yuv422p16le
    kPlanar411,   // yuv411p
    kPackedYuyv,  // yuyv422 (YUY2)
    kPackedUyvy,  // uyvy422
};

// The layout of `format`, or none for a format the filter does not take as
// it is (4:4:4, RGB, big-endian words, ...).
std::optional<Layout> LayoutOf(AVPixelFormat format);

// The bits of each sample of `format`: 8 for the 8-bit layouts.
int DepthOf(AVPixelFormat format);

// The planar frame the engine filters for a frame of that layout and depth:
// planar 4:2:0 (its chroma rows sited by field when `by_field`) and 4:1:1
// stay as they are, packed 4:2:2 becomes planar.
convert::PlanarFormat FilteredFormat(Layout layout, int width, int height, bool by_field,
                                     int depth = 8);

// The planar format of `layout` (kPlanar420 or kPlanar422) at `depth`.
AVPixelFormat PlanarFormatAt(Layout layout, int depth);

// libav's name of the format ("yuv420p10le"), or "none".
std::string FormatName(AVPixelFormat format);

// "10-bit 4:2:2", "8-bit 4:4:4", "RGB": what a user recognises the format by.
std::string FormatSummary(AVPixelFormat format);

}  // namespace media
