#include "media/frame_bridge.h"

#include <cstring>

#include "media/media_error.h"

namespace media {

namespace {

void CopyRows(const uint8_t* from, ptrdiff_t from_stride, uint8_t* to, ptrdiff_t to_stride,
              int32_t bytes, int32_t rows) {
    for (int32_t y = 0; y < rows; ++y)
        std::memcpy(to + y * to_stride, from + y * from_stride, size_t(bytes));
}

bool IsPlanar(Layout layout) {
    return layout == Layout::kPlanar420 || layout == Layout::kPlanar422;
}

[[noreturn]] void Unconvertible(Layout layout) {
    throw MediaError("this build cannot convert " +
                     std::string(layout == Layout::kPlanar411 ? "4:1:1" : "UYVY") + " frames");
}

}  // namespace

void CopyToPlanes(const convert::ConvertKernels& kernels, const AVFrame& frame, Layout layout,
                  const convert::PlanarFormat& format, const convert::Planes& planes) {
    if (IsPlanar(layout)) {
        CopyRows(frame.data[0], frame.linesize[0], planes.luma, planes.luma_stride, format.width,
                 format.height);
        CopyRows(frame.data[1], frame.linesize[1], planes.u, planes.chroma_stride, format.pairs(),
                 format.chroma_height());
        CopyRows(frame.data[2], frame.linesize[2], planes.v, planes.chroma_stride, format.pairs(),
                 format.chroma_height());
        return;
    }
    if (layout == Layout::kPackedYuyv) {
        // YUYV is the filter's own packing: its way back splits it.
        convert::UnpackFrame(kernels, format, frame.data[0], frame.linesize[0], planes);
        return;
    }
    Unconvertible(layout);
}

void CopyFromPlanes(const convert::ConvertKernels& kernels, const convert::PlanarFormat& format,
                    const convert::ConstPlanes& planes, Layout layout, AVFrame& frame) {
    if ((format.chroma == convert::Chroma::k422) == (layout == Layout::kPlanar420))
        throw MediaError("cannot write " + std::string(format.chroma == convert::Chroma::k422
                                                           ? "4:2:2 frames as 4:2:0"
                                                           : "4:2:0 frames as 4:2:2"));
    if (IsPlanar(layout)) {
        CopyRows(planes.luma, planes.luma_stride, frame.data[0], frame.linesize[0], format.width,
                 format.height);
        CopyRows(planes.u, planes.chroma_stride, frame.data[1], frame.linesize[1], format.pairs(),
                 format.chroma_height());
        CopyRows(planes.v, planes.chroma_stride, frame.data[2], frame.linesize[2], format.pairs(),
                 format.chroma_height());
        return;
    }
    if (layout == Layout::kPackedYuyv) {
        convert::PackFrame(kernels, format, planes, frame.data[0], frame.linesize[0]);
        return;
    }
    Unconvertible(layout);
}

}  // namespace media
