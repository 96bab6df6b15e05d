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

// How a frame's 8-bit samples are stored.
enum class Layout {
    kPlanar420,   // yuv420p, yuvj420p
    kPlanar422,   // yuv422p, yuvj422p
    kPlanar411,   // yuv411p
    kPackedYuyv,  // yuyv422 (YUY2)
    kPackedUyvy,  // uyvy422
};

// The layout of `format`, or none for a format the filter does not take as
// it is (more than 8 bits, 4:4:4, RGB, ...).
std::optional<Layout> LayoutOf(AVPixelFormat format);

// The planar frame the engine filters for a frame of that layout: planar
// 4:2:0 (its chroma rows sited by field when `by_field`) and 4:1:1 stay as
// they are, packed 4:2:2 becomes planar.
convert::PlanarFormat FilteredFormat(Layout layout, int width, int height, bool by_field);

// libav's name of the format ("yuv420p10le"), or "none".
std::string FormatName(AVPixelFormat format);

// "10-bit 4:2:2", "8-bit 4:4:4", "RGB": what a user recognises the format by.
std::string FormatSummary(AVPixelFormat format);

}  // namespace media
