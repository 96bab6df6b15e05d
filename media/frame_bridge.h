// Between decoded AVFrames and the planar frames the engine filters (Y, U,
// V planes as convert::Planes describes them), in both directions, for the
// layouts of media/pixel_formats.h. Planar 4:2:0 and 4:2:2 are copied row
// for row; packed 4:2:2 is split into planes and packed again; 4:1:1 is
// widened to 4:2:2 by repeating each chroma sample and narrowed back by the
// rounded mean of each pair, so a sample whose two copies came through
// unchanged keeps its value.
#pragma once

#include "convert/convert.h"
#include "convert/frames.h"
#include "media/pixel_formats.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace media {

// Writes every sample of `planes` (format.width x format.height, chroma as
// format says) from `frame`, whose layout is `layout` and whose size is the
// format's; `format` is FilteredFormat(layout, ...). Throws MediaError for a
// layout this build cannot convert.
void CopyToPlanes(const convert::ConvertKernels& kernels, const AVFrame& frame, Layout layout,
                  const convert::PlanarFormat& format, const convert::Planes& planes);

// Writes every sample of `frame`'s image (format.width x format.height, in
// `layout`) from `planes`. A 4:2:0 format goes to kPlanar420 only; a 4:2:2
// one to any other layout. `frame` must be writable. Throws MediaError for a
// pair it cannot convert.
void CopyFromPlanes(const convert::ConvertKernels& kernels, const convert::PlanarFormat& format,
                    const convert::ConstPlanes& planes, Layout layout, AVFrame& frame);

}  // namespace media
