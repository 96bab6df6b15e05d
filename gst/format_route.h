// How a frame of a negotiated format reaches the engine. The element maps
// the frames; this says which of kestrova::FrameWorker's shapes a format is,
// checks that a mapped frame's planes are where the worker may read and
// write them, and hands them over. What conversion a format still needs is
// the worker's.
#pragma once

#include <gst/video/video.h>

#include <string>

#include "core/frame_counts.h"
#include "core/frame_worker.h"

namespace kestrova_gst {

// The caps of the element's pads: its formats, in the order negotiation
// prefers them, within the filter's limits.
std::string TemplateCaps();

// Returns null when the element can filter frames of `info`, else why not.
const char* RefuseFormat(const GstVideoInfo& info);

// How frames of `info`, which RefuseFormat must accept, reach the filter,
// in words for the debug log.
const char* DescribeRoute(const GstVideoInfo& info);

// The worker's shape for frames of `info`, which RefuseFormat must accept.
// 4:2:0 chroma is given as sited by field; FilterFrame gives the worker
// each buffer's own siting.
kestrova::FrameShape ShapeOf(const GstVideoInfo& info);

// Filters `in` into `out`, two mapped, non-overlapping frames of the info
// whose shape `worker` was made for. Returns null when `out` holds the
// result and `counts` the frame's counts, else why the frames could not be
// filtered (out is then left as it was).
const char* FilterFrame(kestrova::FrameWorker& worker, const GstVideoFrame& in, GstVideoFrame& out,
                        kestrova::FrameCounts& counts);

// The counts FilterFrame would give for `in`, with nothing written; null
// when `counts` holds them, else why not.
const char* AnalyzeFrame(kestrova::FrameWorker& worker, const GstVideoFrame& in,
                         kestrova::FrameCounts& counts);

}  // namespace kestrova_gst
