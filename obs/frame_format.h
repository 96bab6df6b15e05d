// How the engine takes the frames OBS hands an asynchronous video filter:
// the frame's format and size as a FrameWorker shape, and its planes.
#pragma once

#include <obs.h>

#include <cstdint>

#include "core/frame_worker.h"

namespace kestrova_obs {

// What the engine makes of frames of one format and size: `shape` where
// `refusal` is null, else why such frames pass through untouched (one
// sentence of the filter's own).
struct FrameFormat {
    kestrova::FrameShape shape;
    const char* refusal = nullptr;
};

// The formats go to the engine as they come: YUY2 and UYVY packed, I422,
// I420, I210 and I010 planar, NV12 and P010 semi-planar. OBS's frames say
// nothing of interlacing: 4:2:0 chroma rows are taken by field, as an
// interlaced source, the only one that combs, sites them.
FrameFormat FormatOf(video_format format, uint32_t width, uint32_t height);

// The frame's planes, as many as its format has. The frame's own memory:
// libobs aligns each plane and keeps 16-bit planes at even strides.
kestrova::FramePlanes PlanesOf(const obs_source_frame& frame);

}  // namespace kestrova_obs
