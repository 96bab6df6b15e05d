// How a frame of a negotiated format reaches the filter core, which works on
// packed YUY2 only. The element maps the frames and hands them to a route; a
// route for YUY2 passes the planes straight through, and a route for another
// format widens its frame into a YUY2 frame of its own and narrows the result
// back, keeping the conversion out of the element.
#pragma once

#include <gst/video/video.h>

#include <memory>

#include "core/kestrova_core.h"

namespace kestrova_gst {

// The formats of the element's caps, in caps syntax: packed YUY2, and planar
// 4:2:0 (I420) and 4:2:2 (Y42B), which the route widens to YUY2 without loss.
inline constexpr const char* kCapsFormats = "{ YUY2, I420, Y42B }";

class FormatRoute {
  public:
    virtual ~FormatRoute() = default;

    // Filters `in` into `out`: two mapped, non-overlapping frames of the info
    // the route was made for. Returns null when `out` holds the result, else
    // why the frames could not be filtered (out is then left unfinished).
    virtual const char* Filter(kestrova::KestrovaCore& core, const GstVideoFrame& in,
                               GstVideoFrame& out) = 0;
};

// Returns null when the element can filter frames of `info`, else why not.
const char* RefuseFormat(const GstVideoInfo& info);

// The route for `info`, which RefuseFormat must accept. Throws
// std::bad_alloc when the route's own frames cannot be had.
std::unique_ptr<FormatRoute> MakeFormatRoute(const GstVideoInfo& info);

}  // namespace kestrova_gst
