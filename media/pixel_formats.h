// The decoded formats the filter takes as they are, and how their samples
// map to the planar frames the engine filters.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "convert/frames.h"

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace media {

// How a frame's samples are stored: in a plane each for Y, U and V, or 4:2:2
// packed into one plane.
enum class Packing {
    kPlanar,
    kYuyv,  // yuyv422 (YUY2)
    kUyvy,  // uyvy422
};

// A decoded format's samples: planar 4:2:0 (yuv420p, yuvj420p, yuv420p9le
// .. yuv420p16le), 4:2:2 (yuv422p, yuvj422p, yuv422p9le .. yuv422p16le) or
// 4:1:1 (yuv411p), or packed 4:2:2; 8 bits, or for planar 4:2:0 and 4:2:2
// also 9 to 16 bits in little-endian words (DepthOf). 4:2:0 is
// k420PerField: how its rows are sited is the video's (FilteredFormat).
struct Layout {
    Packing packing = Packing::kPlanar;
    convert::Chroma chroma = convert::Chroma::k422;

    bool operator==(const Layout&) const = default;
};

// The layout of `format`, or none for a format the filter does not take as
// it is (4:4:4, RGB, big-endian words, ...).
std::optional<Layout> LayoutOf(AVPixelFormat format);

// Every format LayoutOf takes, by name, each with its FormatSummary (and
// ", packed" for the packed ones): what --pix-fmt may name.
std::vector<std::pair<std::string, std::string>> FormatsTaken();

// The bits of each sample of `format`: 8 for the 8-bit layouts.
int DepthOf(AVPixelFormat format);

// The planar frame the engine filters for a frame of that layout and depth:
// planar 4:2:0 (its chroma rows sited by field when `by_field`) and 4:1:1
// stay as they are, packed 4:2:2 becomes planar.
convert::PlanarFormat FilteredFormat(Layout layout, int width, int height, bool by_field,
                                     int depth = 8);

// The planar format of `chroma` (4:2:0 or else 4:2:2) at `depth`.
AVPixelFormat PlanarFormatAt(convert::Chroma chroma, int depth);

// libav's name of the format ("yuv420p10le"), or "none".
std::string FormatName(AVPixelFormat format);

// "10-bit 4:2:2", "8-bit 4:4:4", "RGB": what a user recognises the format by.
std::string FormatSummary(AVPixelFormat format);

}  // namespace media
