// Between decoded AVFrames and the planar frames the engine filters (Y, U,
// V planes as convert::Planes describes them), in both directions, for the
// layouts of media/pixel_formats.h. Planar 4:2:0, 4:2:2 and 4:1:1 are copied
// row for row; packed 4:2:2 (YUYV, UYVY) is split into planar 4:2:2 and
// packed again. An encoder that does not take 4:1:1 gets it as planar 4:2:2,
// each chroma sample repeated.
#pragma once

#include <cstdint>
#include <vector>

#include "convert/convert.h"
#include "convert/frames.h"
#include "media/pixel_formats.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace media {

class FrameBridge {
  public:
    explicit FrameBridge(const convert::ConvertKernels& kernels) : kernels_(kernels) {}

    // Writes every sample of `planes` (format.width x format.height, chroma
    // as format says) from `frame`, whose layout is `layout` and whose size
    // is the format's; `format` is FilteredFormat(layout, ...).
    void ToPlanes(const AVFrame& frame, Layout layout, const convert::PlanarFormat& format,
                  const convert::Planes& planes);

    // Writes every sample of `frame`'s image (format.width x format.height,
    // in `layout`) from `planes`: 4:2:0 to planar 4:2:0; 4:2:2 to planar or
    // packed 4:2:2; 4:1:1 to planar 4:1:1 or 4:2:2.
    // `frame` must be writable. Throws MediaError for another pair.
    void FromPlanes(const convert::PlanarFormat& format, const convert::ConstPlanes& planes,
                    Layout layout, AVFrame& frame);

  private:
    uint8_t* Row(const convert::PlanarFormat& format);

    convert::ConvertKernels kernels_;
    std::vector<uint8_t> row_;  // one YUY2 row, for the layouts that go through one
};

}  // namespace media
