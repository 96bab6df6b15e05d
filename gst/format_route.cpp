#include "gst/format_route.h"

#include <cstdint>

namespace kestrova_gst {

namespace {

constexpr int kYuy2BytesPerPixel = 2;

// True when `rows` rows of `row_bytes` bytes, each `stride` bytes after the
// one before, lie inside the memory mapped for the plane. A video meta can
// give any offset and stride; rows that overlap or run backwards are refused.
bool PlaneFits(const GstVideoFrame& frame, int plane, ptrdiff_t row_bytes, int rows) {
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

// A YUY2 frame is already what the core filters: the planes go straight in.
class Yuy2Route final : public FormatRoute {
  public:
    const char* Filter(kestrova::KestrovaCore& core, const GstVideoFrame& in,
                       GstVideoFrame& out) override {
        const ptrdiff_t row_bytes = ptrdiff_t{GST_VIDEO_FRAME_WIDTH(&in)} * kYuy2BytesPerPixel;
        const int rows = GST_VIDEO_FRAME_HEIGHT(&in);
        if (!PlaneFits(in, 0, row_bytes, rows))
            return "Kestrova: the rows of an input buffer do not fit in its memory";
        if (!PlaneFits(out, 0, row_bytes, rows))
            return "Kestrova: the rows of an output buffer do not fit in its memory";
        core.FilterFrame(static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&in, 0)),
                         GST_VIDEO_FRAME_PLANE_STRIDE(&in, 0),
                         static_cast<uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&out, 0)),
                         GST_VIDEO_FRAME_PLANE_STRIDE(&out, 0));
        return nullptr;
    }
};

}  // namespace

const char* RefuseFormat(const GstVideoInfo& info) {
    if (GST_VIDEO_INFO_FORMAT(&info) != GST_VIDEO_FORMAT_YUY2)
        return "Kestrova: only YUY2 frames are supported";
    // A YUY2 macropixel holds two pixels; an odd width leaves half of one.
    if (GST_VIDEO_INFO_WIDTH(&info) % 2 != 0)
        return "Kestrova: YUY2 frames of odd width are not supported";
    return kestrova::CheckGeometry(GST_VIDEO_INFO_WIDTH(&info), GST_VIDEO_INFO_HEIGHT(&info));
}

std::unique_ptr<FormatRoute> MakeFormatRoute(const GstVideoInfo& /*info*/) {
    return std::make_unique<Yuy2Route>();
}

}  // namespace kestrova_gst
