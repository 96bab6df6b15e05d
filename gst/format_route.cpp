#include "gst/format_route.h"

#include <cstdint>
#include <iterator>
#include <string>

#include "core/kestrova_core.h"
#include "core/v210.h"

namespace kestrova_gst {

namespace {

using convert::Chroma;
using kestrova::PixelLayout;

// How 4:2:0 formats go: the chroma rows are sited as each buffer says.
constexpr const char* kPlanes420 =
    "planes to the filter as they are, chroma rows by field in interlaced buffers and by frame "
    "in progressive ones";

struct Format {
    GstVideoFormat format;
    PixelLayout layout;
    Chroma chroma;  // 4:2:0 as k420PerField: ChromaOf gives each buffer's siting
    int32_t depth;
    const char* route;  // for the debug log
};

// The element's formats, in the order negotiation prefers them: packed YUY2
// as the engine takes it and UYVY, its bytes swapped in pairs; planar 4:2:2
// (Y42B), 4:2:0 (I420) and 4:1:1 (Y41B) and NV12 (4:2:0 with U and V
// interleaved); then 4:2:2 and 4:2:0 at 10 and 12 bits, and v210, packed
// 10-bit 4:2:2.
constexpr Format kFormats[] = {
    {GST_VIDEO_FORMAT_YUY2, PixelLayout::kYuy2, Chroma::k422, 8, "filtered as it is"},
    {GST_VIDEO_FORMAT_UYVY, PixelLayout::kUyvy, Chroma::k422, 8, "swapped to YUY2 and back"},
    {GST_VIDEO_FORMAT_Y42B, PixelLayout::kPlanar, Chroma::k422, 8,
     "planes to the filter as they are"},
    {GST_VIDEO_FORMAT_I420, PixelLayout::kPlanar, Chroma::k420PerField, 8, kPlanes420},
    {GST_VIDEO_FORMAT_NV12, PixelLayout::kNv12, Chroma::k420PerField, 8,
     "chroma split into U and V planes and interleaved again, its rows by field in interlaced "
     "buffers and by frame in progressive ones"},
    {GST_VIDEO_FORMAT_Y41B, PixelLayout::kPlanar, Chroma::k411, 8,
     "planes to the filter as they are"},
    {GST_VIDEO_FORMAT_I422_10LE, PixelLayout::kPlanar, Chroma::k422, 10,
     "planes to the filter as they are"},
    {GST_VIDEO_FORMAT_I420_10LE, PixelLayout::kPlanar, Chroma::k420PerField, 10, kPlanes420},
    {GST_VIDEO_FORMAT_I422_12LE, PixelLayout::kPlanar, Chroma::k422, 12,
     "planes to the filter as they are"},
    {GST_VIDEO_FORMAT_I420_12LE, PixelLayout::kPlanar, Chroma::k420PerField, 12, kPlanes420},
    {GST_VIDEO_FORMAT_v210, PixelLayout::kV210, Chroma::k422, 10,
     "unpacked to 10-bit planes and packed again, its spare bits and padding kept"},
};

const Format* FormatOf(GstVideoFormat format) {
    for (const Format& entry : kFormats)
        if (entry.format == format) return &entry;
    return nullptr;
}

// The formats' names, as "YUY2, UYVY, .. and v210" (`last` "and") or as a
// caps list "{ YUY2, UYVY, .. }".
std::string FormatNames(const char* separator, const char* last) {
    std::string names;
    for (const Format& entry : kFormats) {
        if (!names.empty()) names += &entry == std::end(kFormats) - 1 ? last : separator;
        names += gst_video_format_to_string(entry.format);
    }
    return names;
}

// True when `rows` rows of `row_bytes` bytes, each `stride` bytes after the
// one before, lie inside the memory mapped for the plane. A video meta can
// give any offset and stride; rows that overlap or run backwards are refused.
bool PlaneFits(const GstVideoFrame& frame, int plane, int64_t row_bytes, int32_t rows) {
    // A frame mapped from a video meta maps each plane's memory on its own;
    // one mapped without holds the whole buffer in the first map.
    const GstMapInfo& map = frame.meta ? frame.map[plane] : frame.map[0];
    const auto* first = static_cast<const uint8_t*>(frame.data[plane]);
    const ptrdiff_t stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, plane);
    if (rows == 0) return true;
    if (stride < row_bytes || first < map.data) return false;
    const ptrdiff_t start = first - map.data;
    const int64_t end = int64_t{start} + int64_t{stride} * (rows - 1) + row_bytes;
    return end <= int64_t(map.size);
}

enum class Side { kInput, kOutput };

// Where the worker finds a mapped frame of `shape`, or why it may not: rows
// outside the plane's memory, U and V planes of different strides, 16-bit
// samples at odd addresses.
const char* PlanesOf(const GstVideoFrame& frame, const kestrova::FrameShape& shape, Side side,
                     kestrova::FramePlanes& planes) {
    const convert::PlanarFormat& format = shape.format;
    const int64_t sample_bytes = format.sample_bytes();
    struct Plane {
        int64_t row_bytes;
        int32_t rows;
    } shapes[3] = {};
    int count = 1;
    switch (shape.layout) {
        case PixelLayout::kYuy2:
        case PixelLayout::kUyvy:
            shapes[0] = {kestrova::Yuy2RowBytes(format.width), format.height};
            break;
        case PixelLayout::kV210:
            shapes[0] = {kestrova::V210RowBytes(format.width), format.height};
            break;
        case PixelLayout::kNv12:
        case PixelLayout::kP010:
            count = 2;
            shapes[0] = {sample_bytes * format.width, format.height};
            shapes[1] = {2 * sample_bytes * format.chroma_width(), format.chroma_height()};
            break;
        case PixelLayout::kPlanar:
            count = 3;
            shapes[0] = {sample_bytes * format.width, format.height};
            shapes[1] = shapes[2] = {sample_bytes * format.chroma_width(), format.chroma_height()};
            break;
    }
    for (int p = 0; p < count; ++p) {
        if (!PlaneFits(frame, p, shapes[p].row_bytes, shapes[p].rows))
            return side == Side::kInput
                       ? "Kestrova: the rows of an input buffer do not fit in its memory"
                       : "Kestrova: the rows of an output buffer do not fit in its memory";
        planes.data[p] = static_cast<uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, p));
        planes.stride[p] = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, p);
        if (sample_bytes == 2 && shape.layout == PixelLayout::kPlanar &&
            (reinterpret_cast<uintptr_t>(planes.data[p]) % 2 != 0 || planes.stride[p] % 2 != 0))
            return side == Side::kInput
                       ? "Kestrova: the 16-bit samples of an input buffer are not at even addresses"
                       : "Kestrova: the 16-bit samples of an output buffer are not at even "
                         "addresses";
    }
    if (count == 3 && planes.stride[1] != planes.stride[2])
        return "Kestrova: the U and V planes of a buffer have different strides";
    return nullptr;
}

// How this buffer's chroma is sited: 4:2:0 rows by field in an interlaced
// buffer and by frame in a progressive one.
Chroma ChromaOf(const kestrova::FrameShape& shape, const GstVideoFrame& frame) {
    const Chroma chroma = shape.format.chroma;
    if (chroma != Chroma::k420PerField && chroma != Chroma::k420PerFrame) return chroma;
    return GST_VIDEO_FRAME_IS_INTERLACED(&frame) ? Chroma::k420PerField : Chroma::k420PerFrame;
}

}  // namespace

std::string TemplateCaps() {
    // Even widths only, which caps cannot say: RefuseFormat refuses the odd.
    return "video/x-raw, format=(string){ " + FormatNames(", ", ", ") + " }, width=(int)[2, " +
           std::to_string(2 * kestrova::kMaxMacropixelsPerRow) + "], height=(int)[1, " +
           std::to_string(kestrova::kMaxRows) + "], framerate=(fraction)[0/1, max]";
}

const char* RefuseFormat(const GstVideoInfo& info) {
    const GstVideoFormat format = GST_VIDEO_INFO_FORMAT(&info);
    if (!FormatOf(format)) {
        static const std::string refusal =
            "Kestrova: only " + FormatNames(", ", " and ") + " frames are supported";
        return refusal.c_str();
    }
    // Comb shows where the two fields of a frame meet, so both must be in
    // the frame, row by row.
    switch (GST_VIDEO_INFO_INTERLACE_MODE(&info)) {
        case GST_VIDEO_INTERLACE_MODE_ALTERNATE:
            return "Kestrova: buffers that hold one field each are not supported";
        case GST_VIDEO_INTERLACE_MODE_FIELDS:
            return "Kestrova: frames whose fields are stored apart are not supported";
        default:
            break;
    }
    // A YUY2 macropixel holds two pixels; an odd width leaves half of one.
    if (format == GST_VIDEO_FORMAT_YUY2 && GST_VIDEO_INFO_WIDTH(&info) % 2 != 0)
        return "Kestrova: YUY2 frames of odd width are not supported";
    return kestrova::RefuseShape(ShapeOf(info));
}

const char* DescribeRoute(const GstVideoInfo& info) {
    return FormatOf(GST_VIDEO_INFO_FORMAT(&info))->route;
}

kestrova::FrameShape ShapeOf(const GstVideoInfo& info) {
    const Format& format = *FormatOf(GST_VIDEO_INFO_FORMAT(&info));
    return {
        format.layout,
        {GST_VIDEO_INFO_WIDTH(&info), GST_VIDEO_INFO_HEIGHT(&info), format.chroma, format.depth}};
}

const char* FilterFrame(kestrova::FrameWorker& worker, const GstVideoFrame& in, GstVideoFrame& out,
                        kestrova::FrameCounts& counts) {
    kestrova::FramePlanes source, dest;
    if (const char* problem = PlanesOf(in, worker.shape(), Side::kInput, source)) return problem;
    if (const char* problem = PlanesOf(out, worker.shape(), Side::kOutput, dest)) return problem;
    counts = worker.Filter(ChromaOf(worker.shape(), in), source, dest);
    return nullptr;
}

const char* AnalyzeFrame(kestrova::FrameWorker& worker, const GstVideoFrame& in,
                         kestrova::FrameCounts& counts) {
    kestrova::FramePlanes source;
    if (const char* problem = PlanesOf(in, worker.shape(), Side::kInput, source)) return problem;
    counts = worker.Analyze(ChromaOf(worker.shape(), in), source);
    return nullptr;
}

}  // namespace kestrova_gst
