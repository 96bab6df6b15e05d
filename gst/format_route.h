// How a frame of a negotiated format reaches the filter core, which works on
// packed YUY2 only. The element maps the frames and hands them to a route; a
// route for YUY2 passes the planes straight through, and a route for another
// format converts its frame into a YUY2 frame of its own and the result back
// (convert/), keeping the conversion out of the element.
#pragma once

#include <gst/video/video.h>

#include <cstdint>
#include <memory>
#include <string>

#include "core/kestrova_core.h"

namespace kestrova_gst {

// The formats of the element's caps, in caps syntax and in the order
// negotiation prefers them: packed YUY2 as the filter takes it and UYVY, its
// bytes swapped in pairs; planar 4:2:2 (Y42B), 4:2:0 (I420), NV12 (4:2:0
// with U and V interleaved) and 4:1:1 (Y41B), widened to YUY2 by repeating
// chroma and narrowed back.
inline constexpr const char* kCapsFormats = "{ YUY2, UYVY, Y42B, I420, NV12, Y41B }";

// What a route counts of a frame it filters, for the element's messages and
// its log: nothing, the macropixels whose packed bytes the filter changed,
// or (in check mode) those it painted as selected. These are the figures the
// kestrova command's --stats writes for the same frame.
enum class Tally { kNone, kChanged, kSelected };

class FormatRoute {
  public:
    virtual ~FormatRoute() = default;

    // Filters `in` into `out`: two mapped, non-overlapping frames of the info
    // the route was made for. Returns null when `out` holds the result and
    // `counted` the tally (0 for kNone), else why the frames could not be
    // filtered (out is then left unfinished).
    virtual const char* Filter(kestrova::KestrovaCore& core, const GstVideoFrame& in,
                               GstVideoFrame& out, Tally tally, int64_t& counted) = 0;
};

// The caps of the element's pads: its formats, within the filter's limits.
std::string TemplateCaps();

// Returns null when the element can filter frames of `info`, else why not.
const char* RefuseFormat(const GstVideoInfo& info);

// How frames of `info`, which RefuseFormat must accept, reach the filter,
// in words for the debug log.
const char* DescribeRoute(const GstVideoInfo& info);

// The route for `info`, which RefuseFormat must accept. Throws
// std::bad_alloc when the route's own frames cannot be had.
std::unique_ptr<FormatRoute> MakeFormatRoute(const GstVideoInfo& info);

}  // namespace kestrova_gst
