/*
 * Moves samples between libav frames and the filter's planes one frame at a time, choosing a path
 * by the layout's packing. Planar layouts are plain row copies; packed ones, and 4:1:1 going out
 * as 4:2:2, pass through the row kernels, using row_ as scratch where one kernel's output feeds
 * another.
 */
#include "media/frame_bridge.h"

#include <cstring>

#include "media/media_error.h"

namespace media {

namespace {

// `bytes` is the part of a row that holds samples; the strides, in bytes too, may be longer, so
// the padding between rows is neither read nor written.
void CopyRows(const uint8_t* from, ptrdiff_t from_stride, uint8_t* to, ptrdiff_t to_stride,
              int32_t bytes, int32_t rows) {
    for (int32_t y = 0; y < rows; ++y)
        std::memcpy(to + y * to_stride, from + y * from_stride, size_t(bytes));
}

// Whether planes of `chroma` go to frames of `layout`: of the same chroma,
// or 4:1:1 to planar 4:2:2.
bool Writes(convert::Chroma chroma, Layout layout) {
    // 4:1:1 to packed 4:2:2 is therefore refused, though 4:1:1 to planar 4:2:2 passes.
    return convert::SameSubsampling(chroma, layout.chroma) ||
           (chroma == convert::Chroma::k411 &&
            layout == Layout{Packing::kPlanar, convert::Chroma::k422});
}

}  // namespace

uint8_t* FrameBridge::Row(const convert::PlanarFormat& format) {
    // Four bytes a pair (Y, U, Y, V): 360 pairs take 1440. Frames of one size reuse the storage,
    // and a later call with a larger format may move it.
    row_.resize(size_t(4) * size_t(format.pairs()));
    return row_.data();
}

void FrameBridge::ToPlanes(const AVFrame& frame, Layout layout, const convert::PlanarFormat& format,
                           const convert::Planes& planes) {
    if (layout.packing == Packing::kPlanar) {
        // Widths count samples and strides count bytes: 1920 samples of two bytes copy 3840 bytes
        // a row.
        const int32_t sample = format.sample_bytes();
        CopyRows(frame.data[0], frame.linesize[0], planes.luma, planes.luma_stride,
                 format.width * sample, format.height);
        CopyRows(frame.data[1], frame.linesize[1], planes.u, planes.chroma_stride,
                 format.chroma_width() * sample, format.chroma_height());
        CopyRows(frame.data[2], frame.linesize[2], planes.v, planes.chroma_stride,
                 format.chroma_width() * sample, format.chroma_height());
        return;
    }
    if (layout.packing == Packing::kYuyv) {
        // YUYV is the filter's own packing: its way back splits it.
        convert::UnpackFrame(kernels_, format, frame.data[0], frame.linesize[0], planes);
        return;
    }
    // UYVY: each row swapped to YUYV, then split.
    uint8_t* const yuy2 = Row(format);
    for (int32_t y = 0; y < format.height; ++y) {
        kernels_.swap_row(frame.data[0] + y * frame.linesize[0], format.pairs(), yuy2);
        kernels_.unpack_row(yuy2, format.pairs(), planes.luma + y * planes.luma_stride,
                            planes.u + y * planes.chroma_stride,
                            planes.v + y * planes.chroma_stride);
    }
}

void FrameBridge::FromPlanes(const convert::PlanarFormat& format,
                             const convert::ConstPlanes& planes, Layout layout, AVFrame& frame) {
    // Checked before any sample is written, so a refused pair leaves `frame` as it was.
    if (!Writes(format.chroma, layout))
        throw MediaError(std::string("cannot write ") + convert::ChromaName(format.chroma) +
                         " frames in that layout");
    const int32_t pairs = format.pairs();
    if (format.chroma == convert::Chroma::k411 && layout.chroma == convert::Chroma::k422) {
        // Each chroma sample repeated for the two macropixels it covers.
        uint8_t* const yuy2 = Row(format);
        // Must come before the planar copy below, which this layout would also match: that copy
        // would fill only half of each chroma row. For 720 pixels, 180 U samples become 360, by
        // packing to YUY2 with the repeats and splitting that as 4:2:2.
        for (int32_t y = 0; y < format.height; ++y) {
            kernels_.pack_411_row(planes.luma + y * planes.luma_stride,
                                  planes.u + y * planes.chroma_stride,
                                  planes.v + y * planes.chroma_stride, pairs, yuy2);
            kernels_.unpack_row(yuy2, pairs, frame.data[0] + y * frame.linesize[0],
                                frame.data[1] + y * frame.linesize[1],
                                frame.data[2] + y * frame.linesize[2]);
        }
        return;
    }
    if (layout.packing == Packing::kPlanar) {
        const int32_t sample = format.sample_bytes();
        CopyRows(planes.luma, planes.luma_stride, frame.data[0], frame.linesize[0],
                 format.width * sample, format.height);
        CopyRows(planes.u, planes.chroma_stride, frame.data[1], frame.linesize[1],
                 format.chroma_width() * sample, format.chroma_height());
        CopyRows(planes.v, planes.chroma_stride, frame.data[2], frame.linesize[2],
                 format.chroma_width() * sample, format.chroma_height());
        return;
    }
    if (layout.packing == Packing::kYuyv) {
        convert::PackFrame(kernels_, format, planes, frame.data[0], frame.linesize[0]);
        return;
    }
    // UYVY is what remains: the reverse of ToPlanes, packed to YUY2 and then swapped into the
    // frame.
    uint8_t* const yuy2 = Row(format);
    for (int32_t y = 0; y < format.height; ++y) {
        kernels_.pack_row(planes.luma + y * planes.luma_stride, planes.u + y * planes.chroma_stride,
                          planes.v + y * planes.chroma_stride, pairs, yuy2);
        kernels_.swap_row(yuy2, pairs, frame.data[0] + y * frame.linesize[0]);
    }
}

}  // namespace media
